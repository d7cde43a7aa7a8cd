// The Informix instrumenter's way back: the inserted lines of a debug version
// removed, the positions its tracking calls carry kept.
#include "engines/informix/debug/VNTIfxDebugProc.h"
#include "engines/informix/debug/VNTIfxDebugLex.h"

#include <string>
#include <string_view>

namespace vnt {

using namespace ifxdebuglex;

// ---------------------------------------------------------------------------
// The way back

namespace {

// Takes a debug version apart. Run walks the text once, Header reads the names of the tracking
// procedure and the error variables from the marker lines, and Drop uses those names to recognise
// inserted calls, definitions, initialisation and handler. The input is not edited in place:
// m_copied marks how far it has been dealt with, Move copies up to a point and Skip leaves a piece
// out. No statement is dropped before a header has been read, so the header must come first.
// InternalOriginalVersion takes over text, names and positions when the run succeeds.
class Restorer {
public:
    explicit Restorer(std::string_view in) : m_in(in) {}

    std::string out;
    std::string track;
    // These stay empty when the header names no error variables, as in a trigger; Drop then leaves
    // DEFINE, LET and ON alone.
    std::string errVars[3];

    bool Run(TIntVector &positions)
    {
        std::size_t pos = 0;
        while (pos < m_in.size()) {
            const char c = m_in[pos];
            if (c == '"' || c == '\'') {
                pos = SkipString(m_in, pos);
                continue;
            }
            // Tested ahead of SkipComment, since the marker starts with "--" and would be passed
            // over as an ordinary comment.
            if (m_in.substr(pos).starts_with(kMarker)) {
                if (!Header(pos, pos))
                    return false;
                continue;
            }
            const std::size_t comment = SkipComment(m_in, pos);
            if (comment != pos) {
                pos = comment;
                continue;
            }
            // A word is looked at from its first character, so the tail of a longer identifier is
            // not taken for CALL or LET.
            if (!IsIdChar(c) || (pos > 0 && IsIdChar(m_in[pos - 1]))) {
                ++pos;
                continue;
            }
            const Tok t = NextTok(m_in, pos);
            if (!track.empty() && Drop(t, positions, pos))
                continue;
            pos = t.end;
        }
        // Without a header the text is not a debug version and nothing can be restored.
        if (track.empty())
            return false;
        Move(m_in.size());
        return out.size() <= TVNTIfxDebugProc::kMaxText;
    }

private:
    void Move(std::size_t pos)
    {
        // A pos at or before m_copied changes nothing, so overlapping requests cannot copy a piece
        // twice.
        if (pos > m_copied)
            out.append(m_in.substr(m_copied, pos - m_copied));
        m_copied = std::max(m_copied, pos);
    }
    void Skip(std::size_t from, std::size_t to)
    {
        Move(from);
        m_copied = std::max(m_copied, to);
    }

    // " --#Warning..." and the next line "--name;E1;E2;E3;".
    bool Header(std::size_t at, std::size_t &pos)
    {
        // The conversion writes one blank ahead of the marker, and it has to go too.
        const std::size_t from = at > 0 && m_in[at - 1] == ' ' ? at - 1 : at;
        const std::size_t line = PastLine(m_in, at);
        if (!m_in.substr(line).starts_with("--"))
            return false;
        std::size_t end = line;
        while (end < m_in.size() && m_in[end] != '\r' && m_in[end] != '\n')
            ++end;
        std::string_view fields = m_in.substr(line + 2, end - line - 2);
        std::vector<std::string> parts;
        std::size_t start = 0;
        // k runs one past the end so that a last field without ";" is taken as well. The line
        // "--trk;v0;v1;v2;" gives trk, v0, v1 and v2; empty fields are left out.
        for (std::size_t k = 0; k <= fields.size(); ++k)
            if (k == fields.size() || fields[k] == ';') {
                if (k > start)
                    parts.emplace_back(fields.substr(start, k - start));
                start = k + 1;
            }
        if (parts.empty())
            return false;
        // A trigger carries one header per action list: the first sets the names, later ones are
        // just removed.
        if (track.empty()) {
            track = parts[0];
            for (std::size_t k = 0; k < 3 && k + 1 < parts.size(); ++k)
                errVars[k] = parts[k + 1];
        }
        pos = PastLine(m_in, line);
        Skip(from, pos);
        return true;
    }

    bool IsTrack(std::size_t p) const
    {
        // Compared as raw text, because a name with an owner, such as own.dbg_7, is several
        // tokens. The character behind it must not continue the word, so dbg_7 does not match
        // dbg_71.
        return p + track.size() <= m_in.size() && SameWord(m_in.substr(p, track.size()), track) &&
               (p + track.size() == m_in.size() || !IsIdChar(m_in[p + track.size()]));
    }

    bool IsErrVar(const Tok &t) const
    {
        for (const std::string &e : errVars)
            if (!e.empty() && t.up == Upper(e))
                return true;
        return false;
    }

    // Removes an inserted piece starting with token t; true when it did.
    bool Drop(const Tok &t, TIntVector &positions, std::size_t &pos)
    {
        const bool haveErr = !errVars[0].empty();
        if (t.Word("CALL")) {
            const std::size_t name = SkipTrivia(m_in, t.end);
            if (!IsTrack(name))
                return false;
            const Tok open = NextTok(m_in, name + track.size());
            if (open.ch == '(') {
                // The first argument is the statement's offset in the original text: call
                // trk(57,0,...) adds 57 to positions.
                const Tok arg = NextTok(m_in, open.end);
                std::string_view digits = m_in.substr(arg.pos, arg.end - arg.pos);
                if (!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit))
                    positions.push_back(std::atoi(std::string(digits).c_str()));
            }
            // The call's line goes, and with it the indent repeated behind its line break. The
            // original indent in front of the call stays and serves the statement again.
            pos = PastLine(m_in, t.pos);
            while (pos < m_in.size() && (m_in[pos] == ' ' || m_in[pos] == '\t' || m_in[pos] == '\r' || m_in[pos] == '\n'))
                ++pos;
            Skip(t.pos, pos);
            return true;
        }
        if (t.Word("EXECUTE")) {
            const Tok proc = NextTok(m_in, t.end);
            if (!proc.Word("PROCEDURE"))
                return false;
            const std::size_t name = SkipTrivia(m_in, proc.end);
            if (!IsTrack(name))
                return false;
            const Tok open = NextTok(m_in, name + track.size());
            if (open.ch != '(')
                return false;
            const Tok arg = NextTok(m_in, open.end);
            std::string_view digits = m_in.substr(arg.pos, arg.end - arg.pos);
            if (!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit))
                positions.push_back(std::atoi(std::string(digits).c_str()));
            // The inserted call has two numbers as arguments, so the first ")" closes it.
            std::size_t close = open.end;
            for (Tok k = NextTok(m_in, open.end); k.pos < m_in.size(); k = NextTok(m_in, k.end))
                if (k.ch == ')') {
                    close = k.end;
                    break;
                }
            const Tok after = NextTok(m_in, close);
            // A "," behind the call means an action follows; comma, line break and repeated indent
            // are removed with the call.
            if (after.ch == ',') {
                pos = after.end;
                while (pos < m_in.size() &&
                       (m_in[pos] == ' ' || m_in[pos] == '\t' || m_in[pos] == '\r' || m_in[pos] == '\n'))
                    ++pos;
                Skip(t.pos, pos);
            } else {
                // the last call: the "," and line break put after the last action go too
                Move(t.pos);
                // These characters have already been copied, so they are taken off the end of out
                // in reverse order: indent, line feed, carriage return, comma.
                while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
                    out.pop_back();
                if (!out.empty() && out.back() == '\n')
                    out.pop_back();
                if (!out.empty() && out.back() == '\r')
                    out.pop_back();
                if (!out.empty() && out.back() == ',')
                    out.pop_back();
                pos = close;
                m_copied = close;
            }
            return true;
        }
        if (!haveErr)
            return false;
        if (t.Word("DEFINE") && IsErrVar(NextTok(m_in, t.end))) {
            // Definitions are inserted without a repeated indent, so the removal stops right
            // behind the line break.
            pos = PastLine(m_in, t.pos);
            Skip(t.pos, pos);
            return true;
        }
        if (t.Word("LET")) {
            const std::size_t end = PastLine(m_in, t.pos);
            const std::string line = Upper(m_in.substr(t.pos, end - t.pos));
            const std::string pattern = Upper(errVars[0] + "," + errVars[1] + "," + errVars[2] + "=");
            const std::size_t at = line.find(pattern);
            // The inserted list ends in the error variables, as in let a,v0,v1,v2=null,... The
            // character before v0 must be a comma or blank, so a name merely ending in v0 does not
            // match.
            if (at == std::string::npos || (line[at - 1] != ',' && line[at - 1] != ' '))
                return false;
            pos = end;
            Skip(t.pos, pos);
            return true;
        }
        if (t.Word("ON")) {
            // The program's own variables.
            const std::string head = "on exception set " + errVars[0] + "," + errVars[1] + "," + errVars[2];
            if (!SameWord(m_in.substr(t.pos, std::min(head.size(), m_in.size() - t.pos)), head))
                return false;
            std::size_t end = t.pos;
            // The handler goes in one piece, so the tracking call inside it, which carries
            // position 0, never reaches positions.
            for (Tok k = NextTok(m_in, t.end); k.pos < m_in.size(); k = NextTok(m_in, k.end))
                if (k.Word("END") && NextTok(m_in, k.end).Word("EXCEPTION")) {
                    end = PutLine(m_in, k.end);
                    break;
                }
            if (end == t.pos)
                return false;
            // The 2 covers the CR and LF written behind "end exception;".
            pos = std::min(m_in.size(), end + 2);
            Skip(t.pos, pos);
            return true;
        }
        return false;
    }

    std::string_view m_in;
    std::size_t m_copied = 0;
};

} // namespace

bool TVNTIfxDebugProc::InternalOriginalVersion(std::string_view text, const std::string &, const std::string &,
                                               TIntVector &positions, bool)
{
    m_locVars.Clear();
    m_vars.Clear();
    m_paramCount = 0;
    try {
        Restorer r(text);
        // Collected apart, so a failed run leaves the caller's positions as they were.
        TIntVector found;
        if (!r.Run(found))
            return false;
        positions.insert(positions.end(), found.begin(), found.end());
        m_trackName = r.track;
        for (const std::string &e : r.errVars)
            if (!e.empty())
                m_locVars.Add(e);
        m_text = std::move(r.out);
        m_routine.SetText(m_text);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vnt
