// The MySQL instrumenter's way back: a debug version recognised by its header
// marker and turned into its original text.
#include "engines/mysql/debug/VNTMySqlDebugProc.h"
#include "engines/mysql/debug/VNTMySqlDebugLex.h"

#include <string>
#include <string_view>

namespace vnt {

using namespace mysqldebuglex;

// ---------------------------------------------------------------------------
// The way back: every inserted item is removed with the blanks repeated behind it.

bool TVNTMySqlDebugProc::IsDebugVersionText(std::string_view t)
{
    // The three header lines, each at a line start, as the conversion writes them.
    const std::string m1 = std::string(kMarker1) + kProcCRLF;
    // The search resumes one character behind a failed match, so an earlier stray copy of the
    // marker line does not hide a real header further down.
    for (std::size_t f = t.find(m1); f != std::string_view::npos; f = t.find(m1, f + 1)) {
        // A marker at offset 0 does not count, because the header follows a BEGIN and so has a
        // line break before it.
        if (f == 0 || t[f - 1] != '\n')
            continue;
        std::size_t p = f + m1.size();
        const std::size_t l2 = t.find(kProcCRLF, p);
        // With no CRLF left, no later marker line can match either, since the searched text itself
        // ends in CRLF.
        if (l2 == std::string_view::npos)
            return false;
        const std::string_view second = t.substr(p, l2 - p);
        if (second != kMarker2 && second != kMarker2Split)
            continue;
        p = l2 + 2;
        if (!procStartsWithNoCase(t, p, "-- dbg_"))
            continue;
        p += 7;
        const std::size_t digits = p;
        while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p])))
            ++p;
        // At least one digit and then the ";" are required: "-- dbg_12;" passes, while "-- dbg_;"
        // and "-- dbg_12x;" do not.
        if (p > digits && p < t.size() && t[p] == ';')
            return true;
    }
    return false;
}

// Finds the header, takes the callback's and trace variables' names from it, then copies the text
// token by token and leaves out the items that match what the conversion writes with those names.
// The first argument of a removed call is appended to positions, which is not cleared here, so
// entries may remain there even after a failure.
bool TVNTMySqlDebugProc::InternalOriginalVersion(std::string_view text, const std::string &, const std::string &,
                                                 TIntVector &positions, bool)
{
    // The text may be this object's own last result.
    const std::string input(text);
    // Views and offsets below refer to the copy, because clearing m_text would otherwise pull the
    // text away when the caller passed that member.
    const std::string_view t(input);
    m_routine.Clear();
    m_locVars.Clear();
    m_vars.Clear();
    SetProcVars(nullptr);
    m_text.clear();
    m_lineMap.clear();
    m_failure.clear();
    try {
        // The header marker: three lines at a line start.
        const std::string m1 = std::string(kMarker1) + kProcCRLF;
        std::size_t h = std::string_view::npos;
        for (std::size_t f = t.find(m1); f != std::string_view::npos; f = t.find(m1, f + 1))
            if (f > 0 && t[f - 1] == '\n') {
                h = f;
                break;
            }
        if (h == std::string_view::npos) {
            m_failure = "the text is not a debug version";
            return false;
        }
        std::size_t p = h + m1.size();
        const std::size_t l2 = t.find(kProcCRLF, p);
        if (l2 == std::string_view::npos)
            return false;
        // The split marker says that code stood on the BEGIN line and that the conversion put a
        // CRLF of its own before the header. That CRLF has to go too, or the code would stay on a
        // separate line.
        const bool split = t.substr(p, l2 - p) == kMarker2Split;
        p = l2 + 2;
        const std::size_t l3 = t.find(kProcCRLF, p);
        if (l3 == std::string_view::npos || !procStartsWithNoCase(t, p, "-- "))
            return false;
        std::vector<std::string> fields;
        {
            std::string_view line = t.substr(p + 3, l3 - p - 3);
            std::size_t b = 0;
            // Only fields closed by ";" are taken. The line "-- dbg_12;a;b;c;d;" gives five: the
            // callback's name and four trace names, which become m_trace[0] to m_trace[3].
            for (std::size_t s; (s = line.find(';', b)) != std::string_view::npos; b = s + 1)
                fields.push_back(procTrim(line.substr(b, s - b)));
        }
        if (fields.size() < 5 || fields[0].empty()) {
            m_failure = "the header marker cannot be read";
            return false;
        }
        m_callbackName = fields[0];
        m_trace.assign(fields.begin() + 1, fields.begin() + 5);
        for (const std::string &v : m_trace)
            m_locVars.Add(v);
        std::string out(t.substr(0, h));
        if (split && out.size() >= 2 && out.compare(out.size() - 2, 2, kProcCRLF) == 0)
            out.resize(out.size() - 2);
        p = l3 + 2;

        // The callback's and the trace variables' names are the program's own, as a
        // debug version wrote them.
        const std::string callHead = "call " + m_callbackName + "(";
        const std::string handlerHead = std::string("declare exit handler for sqlexception") + kProcCRLF + "begin" +
                                        // as above
                                        kProcCRLF + "  set " + m_trace[0] + "=-1;" + kProcCRLF;
        // Older debug versions test the session variable and set the spare trace
        // variable to NULL; newer ones keep the callback's answer in it.
        const std::string initTail = m_trace[0] + "=NULL," + m_trace[1] + "=NULL," + m_trace[2] + "=NULL," +
                                     m_trace[3] + "=NULL;";
        // This short ending could also close a longer name, so the test below wants a comma or a
        // blank before it: "set x=NULL,a=NULL;" matches for the trace variable a, "set xa=NULL;"
        // does not.
        const std::string newInitTail = m_trace[0] + "=NULL;";
        const std::string guardDecl = "declare " + m_trace[3] + " smallint default " + kGuardOpen;
        // Heads and tails are paired by index: a call opened by one form must be closed by the
        // tail of the same form.
        const std::string guardHeads[] = {"if " + GuardVar() + " then ", "if " + m_trace[3] + " then "};
        // as above
        const std::string guardTails[] = {" end if;", " set " + m_trace[3] + "=" + GuardVar() + "; end if;"};
        // The lexer needs the same quoting rules as the conversion, or a string's end could be
        // misjudged and a ";" inside it taken for the statement's end.
        LexMode mode;
        mode.noBackslashEscapes = m_noBackslashEscapes;
        mode.ansiQuotes = m_ansiQuotes;
        // Behind the ";" that ends the statement at q (names and strings may span
        // lines), or npos.
        auto statementStop = [&](std::size_t q) -> std::size_t {
            int parens = 0;
            for (std::size_t r = q;;) {
                const Tok k = next(t, r, mode);
                if (k.k == 0)
                    return std::string_view::npos;
                if (isPunct(t, k, '('))
                    ++parens;
                else if (isPunct(t, k, ')'))
                    --parens;
                else if (isPunct(t, k, ';') && parens <= 0)
                    return k.e;
                r = k.e;
            }
        };
        // Zero stands for "no line end here", so the result can be used directly as a condition.
        auto lineEndAt = [&](std::size_t e) {
            return e != std::string_view::npos && t.substr(e, 2) == kProcCRLF ? e + 2 : 0;
        };
        // Answers the position behind the inserted item that starts at q, or 0 if none does. Zero
        // cannot be a real end, since the scan starts behind the header.
        auto itemEnd = [&](std::size_t q) -> std::size_t {
            // A call, bare or under the test of the guard variable.
            int form = -1;
            for (int f = 0; f < 2 && form < 0; ++f)
                if (procStartsWithNoCase(t, q, guardHeads[f]))
                    form = f;
            const bool guarded = form >= 0;
            const std::size_t c = guarded ? q + guardHeads[form].size() : q;
            if (procStartsWithNoCase(t, c, callHead)) {
                const std::size_t stop = statementStop(c);
                const std::string tail = (guarded ? guardTails[form] : std::string()) + kProcCRLF;
                // A call that lacks the expected tail and line break is not taken for an inserted
                // one and stays in the text.
                if (stop == std::string_view::npos || !procStartsWithNoCase(t, stop, tail))
                    return 0;
                const std::size_t e = stop + tail.size();
                std::size_t d = c + callHead.size();
                int pos = 0;
                bool digits = false;
                // The first argument is the offset the conversion recorded for the statement:
                // "call dbg_12(340,0," yields 340.
                while (d < t.size() && std::isdigit(static_cast<unsigned char>(t[d]))) {
                    pos = pos * 10 + (t[d++] - '0');
                    digits = true;
                }
                positions.push_back(digits ? pos : 0);
                return e;
            }
            if (procStartsWithNoCase(t, q, handlerHead)) {
                // The block is dropped whole up to its "end;" line, so the call inside it adds
                // nothing to positions. The 8 is the length of CRLF, "end;" and CRLF.
                const std::size_t e = t.find(std::string(kProcCRLF) + "end;" + kProcCRLF, q);
                return e == std::string_view::npos ? 0 : e + 8;
            }
            if (procStartsWithNoCase(t, q, guardDecl)) {
                const std::size_t stop = statementStop(q);
                if (lineEndAt(stop))
                    return stop + 2;
            }
            for (const std::string &v : m_trace)
                for (const char *type : {" smallint;", " varchar(255);"}) {
                    const std::string decl = "declare " + v + type + kProcCRLF;
                    if (procStartsWithNoCase(t, q, decl))
                        return q + decl.size();
                }
            if (procStartsWithNoCase(t, q, "set ")) {
                const std::size_t stop = statementStop(q);
                // The routine's own variables come first and vary, so only the statement's end is
                // compared. The length test keeps the subtraction from reaching back before q.
                if (lineEndAt(stop) && stop >= q + initTail.size() &&
                    procSameNoCase(t.substr(stop - initTail.size(), initTail.size()), initTail))
                    return stop + 2;
                // Newer ones set the routine's variables and the first trace variable.
                if (lineEndAt(stop) && stop >= q + newInitTail.size() + 1 &&
                    procSameNoCase(t.substr(stop - newInitTail.size(), newInitTail.size()), newInitTail) &&
                    (t[stop - newInitTail.size() - 1] == ',' || t[stop - newInitTail.size() - 1] == ' '))
                    return stop + 2;
            }
            return 0;
        };
        while (p < t.size()) {
            const std::size_t q = skipSpace(t, p);
            out.append(t.substr(p, q - p));
            if (q >= t.size()) {
                p = q;
                break;
            }
            const Tok k = tokenAt(t, q, mode);
            // Inserted items begin with a bare word (if, call, declare, set), so a string literal
            // that merely contains such text is copied untouched.
            if (k.k == 'w') {
                if (const std::size_t e = itemEnd(q)) {
                    // The blanks before the item are already in out, and the conversion repeated
                    // them behind it, so one copy must go. With four blanks before the item and
                    // four behind, the statement keeps four.
                    std::size_t r = out.size();
                    while (r > 0 && (out[r - 1] == ' ' || out[r - 1] == '\t'))
                        --r;
                    const std::string_view run = std::string_view(out).substr(r);
                    p = e;
                    // Items inserted at the same place have the blanks only behind the last one.
                    // The comparison fails for the earlier ones, and the blanks in out wait for
                    // the last.
                    if (!run.empty() && t.substr(p, run.size()) == run)
                        p += run.size();
                    continue;
                }
            }
            out.append(t.substr(k.b, k.e - k.b));
            p = k.e;
            if (out.size() > kTextLimit + 1)
                throw TooLarge();
        }
        m_text = std::move(out);
        // LoadLines reads m_text, so the move has to come first.
        LoadLines(m_text);
        return true;
    } catch (const std::exception &e) {
        // The message is kept, but text and lines are emptied so that a half-restored routine
        // cannot be taken for a result.
        m_failure = e.what();
        m_text.clear();
        m_routine.Clear();
        return false;
    }
}

} // namespace vnt
