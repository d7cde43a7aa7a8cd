// The conversion of an SPL routine or trigger into its debug version (the way
// back is VNTIfxDebugOriginal.cpp).
// The debug version is the original text with inserted lines only: a header
// comment naming the tracking procedure and the error variables, the error
// variables' definitions and handler, one initialisation, and a tracking call
// before each statement. The way back removes exactly those insertions, so the
// original text and the positions the calls carry (offsets in that text) agree.
#include "engines/informix/debug/VNTIfxDebugProc.h"
#include "engines/informix/debug/VNTIfxDebugLex.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

namespace vnt {

using namespace ifxdebuglex;

namespace {

// Turns an SPL routine or trigger into a text that reports its progress to a tracking procedure.
// InternalDebugVersion drives the attempts: ConvertToDebug runs one Converter, and when the result
// is too large the g_limit callback, read under g_limitLock, picks a smaller range and fewer
// variables for the next one. The Converter reads the input by tokens; Move copies untouched input
// up to an offset and Put inserts text there, so the original characters keep their order. In a
// routine, Prepare must run before Track, because the calls use the error variables it defines.
// Failures travel as a thrown Failure and end up in m_failure.
std::mutex g_limitLock;
// Asked when a conversion is too large; while it is empty, such a conversion ends as cancelled.
TIfxDebugLimit g_limit;

// Other code counts on these being two characters: Run steps back 2 from m_headerEnd, and the way
// back skips 2 behind the handler.
constexpr const char *kCrLf = "\r\n";

// Thrown inside the Converter and caught in ConvertToDebug, which stores the reason in m_failure.
struct Failure {
    int reason;
};

// The blanks and tabs right before p on its line.
std::string IndentBefore(std::string_view s, std::size_t p)
{
    // Stops at the first character that is not a blank or tab, so for the let in "a; let" the
    // result is one blank and not the line's indent.
    std::size_t b = p;
    while (b > 0 && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return std::string(s.substr(b, p - b));
}

// The blanks and tabs that open the line holding p.
std::string LineIndent(std::string_view s, std::size_t p)
{
    // Unlike IndentBefore, this goes back to the start of the line, so other text may stand
    // between the indent and p.
    std::size_t b = p;
    while (b > 0 && s[b - 1] != '\n' && s[b - 1] != '\r')
        --b;
    std::size_t e = b;
    while (e < s.size() && (s[e] == ' ' || s[e] == '\t'))
        ++e;
    return std::string(s.substr(b, e - b));
}

// Words that begin a statement of a routine body; a loop or FOREACH header ends at one.
const std::set<std::string> &StatementWords()
{
    // Kept in upper case to match Tok::up. SkipHeader uses the set to find where a loop header
    // without ";" gives way to its first statement.
    static const std::set<std::string> words = {
        "ALTER",    "BEGIN",  "CALL",   "CASE",     "COMMIT",  "CONTINUE", "CREATE", "DEFINE",  "DELETE",
        "DROP",     "ELIF",   "ELSE",   "END",      "EXECUTE", "EXIT",     "FOR",    "FOREACH", "GET",
        "GRANT",    "IF",     "INSERT", "LET",      "LOAD",    "LOCK",     "MERGE",  "MOVE",    "ON",
        "RAISE",    "RENAME", "RETURN", "REVOKE",   "ROLLBACK", "SAVE",    "SELECT", "SET",     "START",
        "STOP",     "SYSTEM", "TRACE",  "TRUNCATE", "UNLOAD",  "UNLOCK",   "UPDATE", "WHILE"};
    return words;
}

// Statements that get a tracking call and are copied to their ";".
const std::set<std::string> &PlainStatements()
{
    // Body asks this set after its branches for blocks, branches, loops, RETURN, CONTINUE and
    // EXIT, so those words are missing here on purpose: they need handling of their own.
    static const std::set<std::string> words = {
        "CALL",   "LET",    "RAISE",  "SYSTEM", "TRACE", "ALTER",    "COMMIT", "CREATE", "DELETE", "DROP",
        "EXECUTE", "GET",   "GRANT",  "INSERT", "LOAD",  "LOCK",     "MERGE",  "MOVE",   "RENAME", "REVOKE",
        "ROLLBACK", "SAVE", "SELECT", "SET",    "START", "STOP",     "TRUNCATE", "UNLOAD", "UNLOCK", "UPDATE"};
    return words;
}

// The name keeps the routine's own spelling; flags are ifxdbgvar bits that decide whether the
// variable is passed and initialised.
struct Var {
    std::string name, type;
    int flags = 0;
};

std::string DeclText(const Var &v)
{
    // The prefixes come in the order in which VarNameOf strips them, so "DEFAULT GLOBAL x int"
    // leads back to x. Change both together.
    std::string d;
    if (v.flags & ifxdbgvar::Default)
        d += "DEFAULT ";
    if (v.flags & ifxdbgvar::Global)
        d += "GLOBAL ";
    else if (v.flags & ifxdbgvar::Out)
        d += "OUT ";
    return d + v.name + " " + v.type;
}

// Text with comments taken out and runs of white space made one blank.
std::string Flatten(std::string_view s)
{
    // A comment leaves a blank so that the words around it stay apart: a{x}b becomes "a b". Quoted
    // strings are copied as they are, blanks included.
    std::string out;
    std::size_t p = 0;
    while (p < s.size()) {
        const std::size_t q = SkipComment(s, p);
        if (q != p) {
            p = q;
            out += ' ';
            continue;
        }
        if (s[p] == '"' || s[p] == '\'') {
            const std::size_t e = SkipString(s, p);
            out.append(s.substr(p, e - p));
            p = e;
            continue;
        }
        const char c = s[p] == '\t' || s[p] == '\r' || s[p] == '\n' ? ' ' : s[p];
        if (!(c == ' ' && (out.empty() || out.back() == ' ')))
            out += c;
        ++p;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// One declaration: [GLOBAL] [OUT|INOUT] a [, b ...] type [DEFAULT value]. Every name
// followed by "," is one more variable of the same type.
void SplitVars(std::string_view decl, int baseFlags, std::vector<Var> &vars)
{
    const std::string flat = Flatten(decl);
    const std::string_view s = flat;
    std::size_t p = 0;
    // GLOBAL and OUT replace the base flags, so an OUT parameter no longer carries Param; INOUT
    // keeps them and counts as an ordinary parameter.
    int flags = baseFlags;
    Tok t = NextTok(s, p);
    if (t.Word("GLOBAL")) {
        flags = ifxdbgvar::Global;
        t = NextTok(s, t.end);
    }
    if (t.Word("OUT")) {
        flags = ifxdbgvar::Out;
        t = NextTok(s, t.end);
    } else if (t.Word("INOUT")) {
        t = NextTok(s, t.end);
    }
    std::vector<std::string> names;
    while (!t.up.empty()) {
        names.emplace_back(s.substr(t.pos, t.end - t.pos));
        // The first token that is not a "," starts the type. In "a, b varchar(20) default 'x'" the
        // names are a and b, and p ends at varchar.
        const Tok sep = NextTok(s, t.end);
        p = sep.pos;
        if (sep.ch != ',')
            break;
        t = NextTok(s, sep.end);
    }
    if (names.empty())
        return;
    // The type runs to DEFAULT at parenthesis depth 0.
    std::size_t typeEnd = s.size();
    // Both a and b from such a declaration get the type varchar(20) and the Default flag; the
    // default value itself is not kept.
    int depth = 0;
    for (Tok k = NextTok(s, p); k.pos < s.size(); k = NextTok(s, k.end)) {
        if (k.ch == '(')
            ++depth;
        else if (k.ch == ')')
            --depth;
        else if (depth == 0 && k.Word("DEFAULT")) {
            typeEnd = k.pos;
            flags |= ifxdbgvar::Default;
            break;
        }
    }
    std::string type(s.substr(p, typeEnd - p));
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    for (const std::string &n : names)
        vars.push_back({n, type, flags});
}


// Past a word at depth 0 (or the end of the text).
std::size_t PastWord(std::string_view s, std::size_t p, std::string_view word)
{
    // NextTok passes over strings and comments, so a THEN inside them is not found either. When
    // the word is missing the end of the text is returned, and Body then fails as Broken.
    int depth = 0;
    for (Tok t = NextTok(s, p); t.pos < s.size(); t = NextTok(s, t.end)) {
        if (t.ch == '(')
            ++depth;
        else if (t.ch == ')')
            --depth;
        else if (depth == 0 && t.up == word)
            return t.end;
    }
    return s.size();
}

// Where the statements after a loop header begin: the first statement word at
// depth 0 (a SELECT after UNION or ALL, FOR UPDATE and, when allowed, the first
// SELECT or EXECUTE belong to the header); a ";" at depth 0 is stepped over.
std::size_t SkipHeader(std::string_view s, std::size_t p, bool queryFirst)
{
    // For "i = 1 to 3 let x = i;" the result is the offset of let, so Body meets that statement
    // next and gives it a call of its own.
    int depth = 0;
    std::string previous;
    for (Tok t = NextTok(s, p); t.pos < s.size(); t = NextTok(s, t.end)) {
        if (t.ch == '(')
            ++depth;
        else if (t.ch == ')')
            --depth;
        else if (t.ch == ';' && depth <= 0)
            return t.end;
        else if (depth == 0 && !t.up.empty() && StatementWords().count(t.up)) {
            // A FOREACH header contains its query, so the first SELECT or EXECUTE does not end it;
            // a second one does, unless it is a SELECT continuing a UNION.
            const bool query = t.up == "SELECT" || t.up == "EXECUTE";
            if (query && queryFirst)
                queryFirst = false;
            else if (t.up == "SELECT" && (previous == "UNION" || previous == "ALL"))
                ;
            else if (t.up == "FOR" && NextTok(s, t.end).Word("UPDATE"))
                ;
            else if (t.up == "SET" && previous == "LOCK")
                ;
            else
                return t.pos;
        }
        previous = t.up;
    }
    return s.size();
}

// Behind the named-cursor part of a FOREACH header ("cur [WITH HOLD] FOR"),
// where the query or EXECUTE begins; p itself when there is none.
std::size_t PastCursorName(std::string_view s, std::size_t p)
{
    std::size_t q = p;
    Tok t = NextTok(s, q);
    // A word here that starts neither a query nor a WITH clause is taken as the cursor's name.
    if (!t.up.empty() && !t.Word("SELECT") && !t.Word("EXECUTE") && !t.Word("WITH")) {
        q = t.end; // the cursor's name
        t = NextTok(s, q);
    }
    if (t.Word("WITH") && NextTok(s, t.end).Word("HOLD")) {
        q = NextTok(s, t.end).end;
        t = NextTok(s, q);
    }
    // FOR is itself a statement word, so SkipHeader would end the header here if it were not
    // stepped over first.
    if (t.Word("FOR"))
        return t.end;
    return q == p ? p : q;
}

// The conversion of one attempt.
class Converter {
public:
    // Statements outside [first, last] (offsets) get no tracking call.
    Converter(std::string_view in, std::string track, const TStringList &selected, int first, int last)
        : m_in(in), m_track(std::move(track)), m_selected(selected), m_first(first), m_last(last)
    {
    }

    // The debug text, which grows through Move and Put; the error variable names are inserted into
    // its header at the end of Run.
    std::string out;
    // Parameters first, then the locals defined outside nested blocks and handlers. PlaceInit and
    // TrackCall depend on this order.
    std::vector<Var> vars;
    // How many entries at the front of vars are parameters.
    int params = 0;
    std::string errVars[3];
    std::string name;

    void Run()
    {
        // Must come first, since the definitions, the initialisation and the tracking calls all
        // contain these names.
        ChooseErrorVars();
        std::size_t pos = 0;
        for (;;) {
            const Tok t = NextTok(m_in, pos);
            if (t.pos >= m_in.size())
                break;
            pos = t.end;
            if (t.Word("FUNCTION") || t.Word("PROCEDURE")) {
                // The header goes right behind the keyword, ahead of the routine's name.
                Move(t.end);
                Put(std::string(kWarning) + kCrLf + "--" + m_track + ";" + kCrLf);
                // An offset in out, not in the input; 0 means that no routine header was written.
                m_headerEnd = out.size();
                pos = RoutineHeader(t.end);
                pos = Body(pos);
                break;
            }
            // A trigger's header gets no error variables, because its actions call the tracking
            // procedure with two numbers.
            if (t.Word("TRIGGER")) {
                m_trigger = true;
                pos = Trigger(t.end);
                break;
            }
        }
        // Copies what is left behind the last insertion; a text with none of the three keywords
        // comes through unchanged.
        Move(m_in.size());
        if (!m_trigger && m_headerEnd) {
            std::string names;
            for (const std::string &e : errVars)
                names += e + ";";
            // Stepping back over the CR and LF puts the names on the header's second line:
            // "--trk;" becomes "--trk;v0;v1;v2;", the form the way back reads.
            out.insert(m_headerEnd - 2, names);
        }
        // The insert above does not go through Put, so the size is checked once more.
        if (out.size() > TVNTIfxDebugProc::kMaxText)
            throw Failure{TVNTIfxDebugProc::TooLarge};
    }

private:
    void Move(std::size_t pos)
    {
        // Input before m_copied is already in out, so asking for the same offset again does
        // nothing. Several insertions at one offset therefore line up in the order in which they
        // are put.
        if (pos > m_copied) {
            Put(m_in.substr(m_copied, pos - m_copied));
            m_copied = pos;
        }
    }
    void Put(std::string_view text)
    {
        // Checked before appending, so a partial text kept after this failure still ends within
        // the limit.
        if (out.size() + text.size() > TVNTIfxDebugProc::kMaxText)
            throw Failure{TVNTIfxDebugProc::TooLarge};
        out.append(text);
    }

    // v0, v1, ...: the lowest three numbers whose names no word of the text uses.
    void ChooseErrorVars()
    {
        // Words in strings and comments do not count, as their tokens carry no word. For a text
        // using v0 and v2 the result is v1, v3 and v4.
        std::set<std::string> words;
        for (Tok t = NextTok(m_in, 0); t.pos < m_in.size(); t = NextTok(m_in, t.end))
            if (!t.up.empty())
                words.insert(t.up);
        int n = 0;
        for (std::string &e : errVars) {
            while (words.count("V" + std::to_string(n)))
                ++n;
            e = "v" + std::to_string(n++);
        }
    }

    bool Passed(const Var &v) const
    {
        // OUT parameters are left out of the calls even when they were selected.
        if (v.flags & ifxdbgvar::Out)
            return false;
        // An empty selection stands for every variable, which is how the first attempt runs.
        if (m_selected.Empty())
            return true;
        // The selection holds declaration texts, so the name has to be cut out before comparing.
        for (int i = 0; i < m_selected.Count(); ++i)
            if (SameWord(VarNameOf(m_selected[i]), v.name))
                return true;
        return false;
    }

public:
    // The name in a declaration text of the variable list.
    static std::string VarNameOf(const std::string &decl)
    {
        // Prefixes are tried once each in a fixed order; what follows the name's blank is the type
        // and is dropped. "GLOBAL x int" gives x.
        std::string_view s = decl;
        for (std::string_view prefix : {"DEFAULT ", "DEFINE ", "GLOBAL ", "OUT "}) {
            while (!s.empty() && s.front() == ' ')
                s.remove_prefix(1);
            if (s.size() >= prefix.size() && SameWord(s.substr(0, prefix.size()), prefix))
                s.remove_prefix(prefix.size());
        }
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        return std::string(s.substr(0, s.find(' ')));
    }

private:
    std::string TrackCall(std::size_t pos, int flag) const
    {
        // The tracking procedure's name is the program's (ConvertToDebug), the
        // variables the routine's own words as it writes them.
        std::string call = "call " + m_track + "(" + std::to_string(pos) + "," + std::to_string(flag) + ",";
        // The variables come back in the same order as they go in, so the procedure can hand back
        // new values. For position 57, flag 0 and variables a and b: call trk(57,0,a,b,v0,v1,v2)
        // returning a,b;
        std::string returning;
        for (const Var &v : vars) {
            if (!Passed(v))
                continue;
            call += v.name + ",";
            returning += (returning.empty() ? "" : ",") + v.name;
        }
        call += errVars[0] + "," + errVars[1] + "," + errVars[2] + ") returning";
        return call + (returning.empty() ? ";" : " " + returning + ";");
    }

    // True at whatever depth the handler lies, unlike InOuterHandler, which looks at the bottom of
    // the stack.
    bool InHandler() const { return std::count(m_stack.begin(), m_stack.end(), 'H') > 0; }
    // Inside a handler of the routine's outermost block: the exception it caught
    // ends the routine. A handler of a nested block lets the routine go on after
    // that block, so its statements must not end the debug session.
    bool InOuterHandler() const { return !m_stack.empty() && m_stack.front() == 'H'; }
    // The routine's own body puts no B on the stack, so this is true inside a nested BEGIN ...
    // END.
    bool InBlock() const { return std::count(m_stack.begin(), m_stack.end(), 'B') > 0; }

    void PlaceDefinitions(std::size_t p)
    {
        // SPL wants definitions first, then exception handlers, then statements, so this goes
        // before the first tracked statement or the routine's own first handler. By then the
        // routine's DEFINE lines have been read and its variables can appear in the handler's
        // call.
        Move(p);
        // The way back compares the handler's opening with this exact list, without blanks behind
        // the commas.
        const std::string e = errVars[0] + "," + errVars[1] + "," + errVars[2];
        // The program's own variables.
        Put("define " + errVars[0] + " smallint;" + kCrLf + "define " + errVars[1] + " smallint;" + kCrLf + "define " +
            errVars[2] + " varchar(255);" + kCrLf + "on exception set " + e + kCrLf + "  " + TrackCall(0, 1) + kCrLf +
            "  raise exception " + e + ";" + kCrLf + "end exception;" + kCrLf);
        m_defsPlaced = true;
    }

    void PlaceInit(std::size_t p)
    {
        Move(p);
        std::string names, nulls;
        // Starts behind the parameters, which arrive with values. Variables with a DEFAULT are
        // passed over as well, so they keep that value.
        for (std::size_t i = static_cast<std::size_t>(params); i < vars.size(); ++i) {
            const Var &v = vars[i];
            if (v.flags & (ifxdbgvar::Param | ifxdbgvar::Out | ifxdbgvar::Default))
                continue;
            // Each name adds one null, which keeps both sides equal in length: locals a and b give
            // let a,b,v0,v1,v2=null,null,null,null,null;
            names += v.name + ",";
            nulls += "null,";
        }
        Put("let " + names + errVars[0] + "," + errVars[1] + "," + errVars[2] + "=" + nulls + "null,null,null;" +
            kCrLf);
        m_initPlaced = true;
    }

    // Runs ahead of each tracked statement but places each part once. The first such statement
    // lies outside nested blocks, so the definitions hold for the whole routine.
    void Prepare(std::size_t p)
    {
        if (!m_defsPlaced)
            PlaceDefinitions(p);
        // Inside a handler the initialisation would run just when an exception is caught, so it
        // waits for the first statement outside one.
        if (!m_initPlaced && !InHandler())
            PlaceInit(p);
    }

    void Track(std::size_t p, int flag, bool always = false)
    {
        // p is an offset in the input and both limits are included; always overrides the range for
        // the call at the routine's end.
        if (!always && (static_cast<long>(p) < m_first || static_cast<long>(p) > m_last))
            return;
        Move(p);
        // The statement's indent is repeated behind the line break so it keeps its column; the way
        // back removes call, line break and this second indent together.
        Put(TrackCall(p, flag) + kCrLf + IndentBefore(m_in, p));
    }

    // Name and parameter list; past the RETURNING clause and routine options.
    std::size_t RoutineHeader(std::size_t pos)
    {
        Tok t = NextTok(m_in, pos);
        name = std::string(m_in.substr(t.pos, t.end - t.pos));
        t = NextTok(m_in, t.end);
        // owner.name
        while (t.ch == '.') {
            // With an owner in front, the part behind the last "." remains as the name.
            t = NextTok(m_in, t.end);
            name = std::string(m_in.substr(t.pos, t.end - t.pos));
            t = NextTok(m_in, t.end);
        }
        // The parameter list is required, even when it is empty.
        if (t.ch != '(')
            throw Failure{TVNTIfxDebugProc::Broken};
        // Counts nested parentheses so that a type such as decimal(8,2) does not close the list
        // early.
        int depth = 1;
        std::size_t close = t.end;
        for (Tok k = NextTok(m_in, t.end); k.pos < m_in.size(); k = NextTok(m_in, k.end)) {
            if (k.ch == '(')
                ++depth;
            else if (k.ch == ')' && --depth == 0) {
                close = k.pos;
                break;
            }
        }
        if (depth != 0)
            throw Failure{TVNTIfxDebugProc::Broken};
        // Must run before Body, which appends the locals to the same list.
        CheckProcVar(m_in.substr(t.end, close - t.end));
        std::size_t p = close + 1;
        // The clauses may come in varying order, so the loop goes on until a token belongs to none
        // of them; that is where the body starts.
        for (;;) {
            const Tok k = NextTok(m_in, p);
            if (k.Word("RETURNING") || k.Word("RETURNS")) {
                // The clause ends at its ";", so a type list with parentheses and commas is passed
                // in one step.
                p = PutLine(m_in, k.end);
                // an external routine's clause runs on to its EXTERNAL NAME
                for (Tok r = NextTok(m_in, k.end); r.pos < p; r = NextTok(m_in, r.end))
                    if (r.Word("EXTERNAL"))
                        throw Failure{TVNTIfxDebugProc::External};
                continue;
            }
            if (k.Word("SPECIFIC")) {
                p = NextTok(m_in, k.end).end;
                continue;
            }
            if (k.Word("WITH") && NextTok(m_in, k.end).ch == '(') {
                p = PastParens(NextTok(m_in, k.end).pos);
                continue;
            }
            if (k.ch == ';') {
                p = k.end;
                continue;
            }
            // A routine written in another language has no SPL statements that could be tracked.
            if (k.Word("EXTERNAL") || k.Word("LANGUAGE"))
                throw Failure{TVNTIfxDebugProc::External};
            return p;
        }
    }

    std::size_t PastParens(std::size_t open)
    {
        // open must lie at the "(" or at blanks before it. An unclosed parenthesis gives the end
        // of the text.
        int depth = 0;
        for (Tok k = NextTok(m_in, open); k.pos < m_in.size(); k = NextTok(m_in, k.end)) {
            if (k.ch == '(')
                ++depth;
            else if (k.ch == ')' && --depth == 0)
                return k.end;
        }
        return m_in.size();
    }

    // Parameters: split at "," outside parentheses, each one declaration.
    void CheckProcVar(std::string_view list)
    {
        const std::string flat = Flatten(list);
        std::string_view s = flat;
        int depth = 0;
        std::size_t start = 0;
        for (Tok k = NextTok(s, 0);; k = NextTok(s, k.end)) {
            const bool end = k.pos >= s.size();
            if (k.ch == '(')
                ++depth;
            else if (k.ch == ')')
                --depth;
            // "a int, b decimal(8,2)" is cut once, at the first comma; the one in (8,2) lies at
            // depth 1. The end of the list closes the last piece.
            if (end || (k.ch == ',' && depth == 0)) {
                std::string_view one = s.substr(start, (end ? s.size() : k.pos) - start);
                // An empty list leaves one blank piece, which adds no parameter.
                if (one.find_first_not_of(' ') != std::string_view::npos)
                    SplitVars(one, ifxdbgvar::Param, vars);
                start = k.end;
            }
            if (end)
                break;
        }
        // Correct because vars holds nothing but parameters at this moment.
        params = static_cast<int>(vars.size());
    }

    std::size_t HandlerHeader(std::size_t p)
    {
        Tok t = NextTok(m_in, p);
        // For "in (1) set a, b" the result lies behind b, where the handler's statements begin;
        // both parts may be missing.
        if (t.Word("IN")) {
            p = PastParens(NextTok(m_in, t.end).pos);
            t = NextTok(m_in, p);
        }
        if (t.Word("SET")) {
            p = t.end;
            for (;;) {
                const Tok v = NextTok(m_in, p);
                p = v.end;
                const Tok sep = NextTok(m_in, p);
                if (sep.ch != ',')
                    break;
                p = sep.end;
            }
        }
        return p;
    }

    void Pop(char kind)
    {
        for (std::size_t i = m_stack.size(); i-- > 0;)
            if (m_stack[i] == kind) {
                m_stack.erase(m_stack.begin() + static_cast<std::ptrdiff_t>(i), m_stack.end());
                return;
            }
    }

    std::size_t Body(std::size_t pos)
    {
        // Each round handles one statement or keyword, and the branches move pos past just as much
        // as must not be read as a statement. The loop ends at END PROCEDURE or END FUNCTION;
        // running out of text is a failure.
        for (;;) {
            const Tok t = NextTok(m_in, pos);
            if (t.pos >= m_in.size())
                throw Failure{TVNTIfxDebugProc::Broken};
            if (t.up.empty()) {
                pos = t.ch == ';' ? t.end : PutLine(m_in, t.pos);
                continue;
            }
            // Taken before the statement puts anything on the stack, so it describes where the
            // statement itself stands. Flag 1 marks a call that ends the debug session.
            const int flag = InOuterHandler() ? 1 : 0;
            const std::string &w = t.up;
            if (w == "DEFINE") {
                pos = PutLine(m_in, t.end);
                // Variables of a nested block or handler are unknown outside it, so passing them
                // in later calls would break the routine; they are copied but not tracked.
                if (!InBlock() && !InHandler()) {
                    std::string_view decl = m_in.substr(t.end, pos - t.end);
                    if (!decl.empty() && decl.back() == ';')
                        decl.remove_suffix(1);
                    SplitVars(decl, ifxdbgvar::Local, vars);
                }
            } else if (w == "ON" && NextTok(m_in, t.end).Word("EXCEPTION")) {
                // The definitions must stand before the routine's own handler. In a nested block
                // this is already done, since its BEGIN went through Prepare.
                if (!m_defsPlaced)
                    PlaceDefinitions(t.pos);
                pos = HandlerHeader(NextTok(m_in, t.end).end);
                // The handler's statements are read by the same loop; the entry changes their flag
                // and holds back the initialisation.
                m_stack.push_back('H');
            } else if (w == "END") {
                const Tok k = NextTok(m_in, t.end);
                if (k.Word("PROCEDURE") || k.Word("FUNCTION")) {
                    // Covers a routine without a tracked statement, whose definitions and
                    // initialisation would otherwise be missing for the closing call.
                    Prepare(t.pos);
                    // The closing call is written even outside the chosen range, so a routine that
                    // runs to its end reports it.
                    Track(t.pos, 1, true);
                    return k.end;
                }
                if (k.Word("EXCEPTION")) {
                    Pop('H');
                    pos = k.end;
                    // WITH RESUME belongs to the handler's end and must not be read as a new
                    // statement.
                    const Tok r = NextTok(m_in, pos);
                    if (r.Word("WITH"))
                        pos = NextTok(m_in, r.end).end;
                } else if (k.Word("IF") || k.Word("CASE") || k.Word("FOR") || k.Word("FOREACH") || k.Word("WHILE")) {
                    // FOR, FOREACH and WHILE share the kind L, so each of their ends closes the
                    // innermost loop.
                    Pop(k.Word("IF") ? 'I' : k.Word("CASE") ? 'C' : 'L');
                    pos = k.end;
                } else {
                    // An END without one of the words above closes a BEGIN block.
                    Pop('B');
                    pos = t.end;
                }
            } else if (w == "ELSE") {
                pos = t.end;
            } else if (w == "ELIF" || (w == "WHEN" && !m_stack.empty() && m_stack.back() == 'C')) {
                // No call goes in front of these words, as it would become part of the preceding
                // branch. The condition is passed over, and the statements behind THEN are read
                // next.
                pos = PastWord(m_in, t.end, "THEN");
            } else if (w == "EXTERNAL") {
                throw Failure{TVNTIfxDebugProc::External};
            } else if (w == "BEGIN" && !NextTok(m_in, t.end).Word("WORK")) {
                // The call goes in front of BEGIN and B is pushed afterwards, so the block's own
                // start still counts as outside it. BEGIN WORK is a plain statement and is handled
                // further down.
                Prepare(t.pos);
                Track(t.pos, flag);
                pos = t.end;
                m_stack.push_back('B');
            } else if (w == "IF") {
                Prepare(t.pos);
                Track(t.pos, flag);
                // Stopping behind THEN rather than at a ";" lets the loop reach the statements of
                // the branch.
                pos = PastWord(m_in, t.end, "THEN");
                m_stack.push_back('I');
            } else if (w == "CASE") {
                Prepare(t.pos);
                Track(t.pos, flag);
                // pos stops in front of WHEN, and C must be on the stack before the next round,
                // because WHEN is recognised by it.
                pos = t.end;
                // CASE value: the value runs to the first WHEN
                for (Tok k = NextTok(m_in, pos); k.pos < m_in.size() && !k.Word("WHEN"); k = NextTok(m_in, k.end))
                    pos = k.end;
                m_stack.push_back('C');
            } else if (w == "FOR" || w == "WHILE" || w == "FOREACH") {
                Prepare(t.pos);
                // Stands before the loop, so it runs once per loop and not once per pass; the
                // statements inside have their own calls.
                Track(t.pos, flag);
                pos = SkipHeader(m_in, w == "FOREACH" ? PastCursorName(m_in, t.end) : t.end, w == "FOREACH");
                m_stack.push_back('L');
            } else if (w == "RETURN") {
                Prepare(t.pos);
                pos = PutLine(m_in, t.end);
                // Flattening lets "with resume" be found across line breaks and comments.
                const std::string rest = Upper(Flatten(m_in.substr(t.end, pos - t.end)));
                const bool resume = rest.size() >= 12 && rest.find("WITH RESUME") != std::string::npos;
                // After "return a with resume;" the routine goes on, so the flag is 0; "return a;"
                // leaves it and gets 1. In an outermost handler both get 1.
                Track(t.pos, InOuterHandler() || !resume ? 1 : 0);
            } else if (w == "CONTINUE" || w == "EXIT") {
                // Copied without a tracking call.
                pos = PutLine(m_in, t.end);
            } else if (PlainStatements().count(w) || w == "BEGIN") {
                Prepare(t.pos);
                Track(t.pos, flag);
                pos = PutLine(m_in, t.end);
            } else {
                // An unknown word is copied up to its ";" without a call, so the conversion goes
                // on.
                pos = PutLine(m_in, t.end);
            }
        }
    }

    // ---------------------------------------------------------------- triggers
    std::size_t Trigger(std::size_t pos)
    {
        Tok t = NextTok(m_in, pos);
        name = std::string(m_in.substr(t.pos, t.end - t.pos));
        pos = t.end;
        // Keeps the part behind the last ".", as RoutineHeader does.
        while (NextTok(m_in, pos).ch == '.') {
            t = NextTok(m_in, NextTok(m_in, pos).end);
            name = std::string(m_in.substr(t.pos, t.end - t.pos));
            pos = t.end;
        }
        for (;;) {
            t = NextTok(m_in, pos);
            // The end of the text is the normal way out here, unlike in Body.
            if (t.pos >= m_in.size())
                return pos;
            pos = t.end;
            if (t.Word("BEFORE") || t.Word("AFTER")) {
                pos = ActionSection(pos);
            } else if (t.Word("FOR") && NextTok(m_in, t.end).Word("EACH")) {
                // Steps over EACH and the word behind it to reach the section's start.
                pos = ActionSection(NextTok(m_in, NextTok(m_in, t.end).end).end);
            } else if (t.ch == '(') {
                // an action list without BEFORE, FOR EACH ROW or AFTER
                pos = ActionList(t.pos);
            }
        }
    }

    // [WHEN (condition)] (actions) [, WHEN (condition) (actions) ...]
    std::size_t ActionSection(std::size_t pos)
    {
        for (;;) {
            Tok t = NextTok(m_in, pos);
            if (t.Word("WHEN")) {
                // The condition has parentheses of its own, which must not be taken for the action
                // list.
                pos = PastParens(NextTok(m_in, t.end).pos);
                t = NextTok(m_in, pos);
            }
            if (t.ch != '(')
                return pos;
            pos = ActionList(t.pos);
            const Tok sep = NextTok(m_in, pos);
            // A "," continues the section when another WHEN follows; otherwise pos is left in
            // front of it for the caller.
            if (sep.ch != ',' || !NextTok(m_in, sep.end).Word("WHEN"))
                return pos;
            pos = sep.end;
        }
    }

    std::size_t ActionList(std::size_t open)
    {
        // open is the offset of "(", so the header lands just inside the list. Each list gets its
        // own header, and the way back removes them all.
        Move(open + 1);
        Put(std::string(kWarning) + kCrLf + "--" + m_track + ";" + kCrLf);
        std::size_t pos = open + 1;
        std::size_t lastStart = std::string::npos;
        for (;;) {
            const Tok t = NextTok(m_in, pos);
            if (t.pos >= m_in.size())
                throw Failure{TVNTIfxDebugProc::Broken};
            if (t.ch == ')') {
                // the last call: after the last action's ",", before the list's close
                if (lastStart != std::string::npos) {
                    // Inserting right behind the last action, and not at the ")", keeps the ","
                    // out of a "--" comment that may follow the action. With trk as the procedure,
                    // "(delete from a)" starting at offset 100 gets trk(101,0) before the delete
                    // and trk(114,1) after it.
                    Move(m_lastActionEnd);
                    Put(std::string(",") + kCrLf + LineIndent(m_in, lastStart));
                } else {
                    // No action is open, so no "," is needed in front of the call.
                    Move(t.pos);
                }
                // The program's tracking procedure and a number.
                Put("execute procedure " + m_track + "(" + std::to_string(t.pos) + ",1)");
                return t.end;
            }
            // Other words are copied as part of the list without a call before them.
            if (t.Word("DELETE") || t.Word("EXECUTE") || t.Word("INSERT") || t.Word("UPDATE")) {
                Move(t.pos);
                // The program's tracking procedure and a number.
                Put("execute procedure " + m_track + "(" + std::to_string(t.pos) + ",0)," + kCrLf +
                    IndentBefore(m_in, t.pos));
            }
            lastStart = t.pos;
            // the action runs to "," or to the list's ")" at depth 0
            int depth = 0;
            std::size_t p = t.pos;
            for (;;) {
                const Tok k = NextTok(m_in, p);
                if (k.pos >= m_in.size())
                    throw Failure{TVNTIfxDebugProc::Broken};
                if (k.ch == '(')
                    ++depth;
                else if (k.ch == ')') {
                    // The ")" is not consumed, so the outer loop meets it and writes the last
                    // call.
                    if (depth == 0) {
                        pos = k.pos;
                        break;
                    }
                    --depth;
                } else if (k.ch == ',' && depth == 0) {
                    // The comma is consumed and no action is open any more, which is what
                    // lastStart at npos says.
                    pos = k.end;
                    lastStart = std::string::npos;
                    break;
                }
                p = k.end;
                // Holds the end of the action's last token, without the closing ")" or "," and
                // without a trailing comment.
                m_lastActionEnd = k.end;
            }
        }
    }

    // A view, so the caller's text must outlive the Converter.
    std::string_view m_in;
    std::string m_track;
    // A reference to the caller's list, which must stay alive and unchanged during the run.
    const TStringList &m_selected;
    // Input offsets, both included.
    long m_first, m_last;
    // Input before this offset is already in out; it never moves back.
    std::size_t m_copied = 0;
    std::size_t m_headerEnd = 0;
    std::size_t m_lastActionEnd = 0;
    std::vector<char> m_stack; // I if, C case, L loop, B block, H exception handler
    bool m_defsPlaced = false, m_initPlaced = false, m_trigger = false;
};

} // namespace

void SetIfxDebugLimit(TIfxDebugLimit limit)
{
    // The same lock guards the read in InternalDebugVersion, so the callback is not copied while
    // it is being replaced.
    std::lock_guard g(g_limitLock);
    g_limit = std::move(limit);
}

void TVNTIfxDebugProc::Clear()
{
    m_routineName.clear();
    m_varNames.Clear();
    m_text.clear();
    m_paramCount = 0;
    TVNTDebugProc::Clear();
}

int TVNTIfxDebugProc::InternalDebugObj(const std::string &, int, int, std::string &text)
{
    text.clear();
    return 0;
}

bool TVNTIfxDebugProc::InternalDebugVersion(std::string_view text, const std::string &repositoryId,
                                            const std::string &owner, bool keepPartial)
{
    // The first attempt covers the whole text and, with an empty selection, all variables.
    m_first = 0;
    m_last = static_cast<int>(text.size()) - 1;
    m_cancelled = false;
    m_selected.Clear();
    for (;;) {
        if (ConvertToDebug(text, repositoryId, owner, keepPartial))
            return true;
        // A smaller selection helps against size alone, so other failures end here.
        if (m_failure != TooLarge)
            return false;
        TIfxDebugLimit limit;
        {
            std::lock_guard g(g_limitLock);
            // Copied under the lock but called outside it, so the callback may take its time or
            // call SetIfxDebugLimit itself.
            limit = g_limit;
        }
        TStringList chosen;
        int first = 0, last = 0;
        // An empty choice has to count as a cancel, since an empty m_selected would mean all
        // variables again. The callback sees m_vars, which the failed attempt has filled.
        if (!limit || !limit(std::string(text), m_vars, first, last, chosen) || chosen.Empty()) {
            m_cancelled = true;
            return false;
        }
        // The callback counts characters from 1 and the Converter from 0: 1 to 120 becomes 0 to
        // 119.
        m_first = first - 1;
        m_last = last - 1;
        m_selected.Assign(chosen);
    }
}

bool TVNTIfxDebugProc::ConvertToDebug(std::string_view text, const std::string &repositoryId,
                                      const std::string &owner, bool keepPartial)
{
    m_routine.Clear();
    m_vars.Clear();
    m_locVars.Clear();
    m_varNames.Clear();
    m_text.clear();
    // Cleared for each attempt, so a retry is not judged by the failure before it.
    m_failure = 0;
    m_trackName = IfxDqLiteral(owner) + ".dbg_" + repositoryId;
    Converter conv(text, m_trackName, m_selected, m_first, m_last);
    try {
        conv.Run();
    } catch (const Failure &f) {
        m_failure = f.reason;
    } catch (...) {
        // Any other exception, such as one for lack of memory, is reported as a broken text as
        // well.
        m_failure = Broken;
    }
    // Filled after a failure too, with what was read up to then; the limit callback gets its list
    // of variables this way.
    m_routineName = conv.name;
    m_paramCount = conv.params;
    for (const Var &v : conv.vars) {
        // Both lists get the same flags in the same order; one holds the declaration text, the
        // other the bare name.
        m_vars.Add(DeclText(v), v.flags);
        m_varNames.Add(v.name, v.flags);
    }
    for (const std::string &e : conv.errVars)
        m_locVars.Add(e);
    // With keepPartial the text written before the failure is kept, though the result is still
    // false.
    if (m_failure == 0 || keepPartial) {
        m_text = conv.out;
        m_routine.SetText(m_text);
    }
    return m_failure == 0;
}

std::vector<TVNTIfxDebugProc::TrackVar> TVNTIfxDebugProc::TrackedVars() const
{
    std::vector<TrackVar> out;
    for (int i = 0; i < m_vars.Count(); ++i) {
        const int flags = static_cast<int>(m_vars.Objects(i));
        // Applies the same tests in the same order as Converter::Passed, so this list matches the
        // variables in the tracking calls one by one.
        if (flags & ifxdbgvar::Out)
            continue;
        const std::string name = Converter::VarNameOf(m_vars[i]);
        if (!m_selected.Empty()) {
            bool chosen = false;
            for (int k = 0; k < m_selected.Count() && !chosen; ++k)
                chosen = SameWord(Converter::VarNameOf(m_selected[k]), name);
            if (!chosen)
                continue;
        }
        const std::string &decl = m_vars[i];
        const std::size_t at = decl.find(name);
        std::string type = at == std::string::npos ? std::string() : decl.substr(at + name.size());
        while (!type.empty() && type.front() == ' ')
            type.erase(0, 1);
        // Both spellings are reported as integer, so callers meet one name for the type.
        if (SameWord(type, "int"))
            type = "integer";
        out.push_back({name, type, flags});
    }
    return out;
}

} // namespace vnt
