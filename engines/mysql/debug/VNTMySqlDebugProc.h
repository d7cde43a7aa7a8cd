#pragma once
// The MySQL engine's routine instrumenter: turns the CREATE text of a procedure,
// function, trigger or event into its debug version (a call of the generated
// callback procedure before each statement, four trace variables, an exit
// handler and a header marker), generates the callback procedure and the
// collector event, and turns a debug version back into its original text.
#include "core/VNTDebug.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vnt {

class TVNTMySqlDebugProc : public TVNTDebugProc {
public:
    enum Kind : std::uint8_t { kNone = 0, kFunction = 3, kProcedure = 5, kTrigger = 7, kEvent = 18 };
    enum Status : int { kStatusNone = 0, kStatusTooLarge = 1, kStatusException = 2 };
    // A finished text holds at most this many characters (65,535 bytes with its zero).
    static constexpr std::size_t kTextLimit = 65534;

    // Variable flag bits.
    enum : int { kIn = 1, kOut = 2, kUserVar = 4, kDeclared = 8, kInOut = 0x20, kHasDefault = 0x1000 };
    struct Var {
        std::string name; // unquoted
        std::string type;
        int flags = 0;
    };

    // Asked when a debug version is too large: `chosen` receives the names of the
    // variables the debugger may watch; false when the user cancels.
    using TLimitAsk = std::function<bool(TVNTConnection *conn, const std::string &text,
                                         const TStringList &vars, TStringList &chosen)>;
    // Replaces the limit dialog (tests); an empty function restores it.
    static void SetLimitAsk(TLimitAsk ask);

    // The exact text of the last conversion or recovery (the routine lines lose
    // the difference between CR LF and LF).
    const std::string &Text() const { return m_text; }
    int LastStatus() const { return m_status; }
    bool Cancelled() const { return m_cancelled; }
    Kind ObjKind() const { return m_kind; }
    // Why the last conversion or recovery failed, for the user.
    const std::string &Failure() const { return m_failure; }
    // Parameters first, then the variables declared in the body's outer block.
    const std::vector<Var> &Variables() const { return m_varList; }
    // Where the routine's (last) name part stands in the converted text.
    std::size_t NameBegin() const { return m_nameBegin; }
    std::size_t NameEnd() const { return m_nameEnd; }
    const std::string &RoutineName() const { return m_routineName; }
    const std::vector<std::string> &TraceVars() const { return m_trace; }
    // Where a line of Text() (lines counted by line feeds, as the server counts
    // them) comes from: the original's line (from 1) it stands on, or, for a line
    // the debug version adds, the original's line it is added before.
    struct LineOrigin {
        int line = 0;
        bool added = false;
    };
    const std::vector<LineOrigin> &LineMap() const { return m_lineMap; }
    // The server's message about the statement of Text() that begins on its line
    // `firstLine` (from 0), each "at line N" ending a sentence of it naming the
    // original's line instead; a line the debug version adds is named by
    // `addedNote`, its "%s" the original's line.
    std::string OriginalLines(std::string_view message, int firstLine, const std::string &addedNote) const;
    // Names in a generated statement: plain words stay, anything else is quoted.
    static std::string SqlName(const std::string &name);
    // The expression by which the callback gives a variable of the type the value
    // the debugger typed (`text`, an SQL expression of the text).
    static std::string AssignedValue(const std::string &type, const std::string &text);
    // Whether a text carries the header a debug version begins its body with
    // (not merely the marker's words, which a comment of the routine may hold).
    static bool IsDebugVersionText(std::string_view text);
    // The session variable by which the callback tells the routine whether to
    // call it at all.
    std::string GuardVar() const;
    // The lock a debugger holds while it waits for the routine with the given id
    // (an SQL expression, in the routine's database), and its name for the
    // routine's debug text (empty: the text computes it).
    static std::string WaitLockExpr(const std::string &idExpr);
    // How the initialisation of a debug version opens the value of the spare
    // trace variable, which tells its calls whether to call the callback.
    static constexpr const char *kGuardOpen = "(@dbgv_6 IS NOT NULL OR IS_USED_LOCK(";
    void SetWaitLock(const std::string &name) { m_waitLock = name; }
    // The prefix of the callback's own parameter and variable names.
    const std::string &LocalPrefix() const { return m_localPrefix; }

    // The SQL mode the routine was created under: how its text is read.
    void SetSqlMode(const std::string &sqlMode);
    // Whether the session that makes the callback reads backslashes in a literal
    // as escapes (without NO_BACKSLASH_ESCAPES): the callback is made there, not
    // under the routine's mode.
    void SetCallbackEscapes(bool backslashEscapes) { m_callbackEscapes = backslashEscapes; }

    void Clear() override;

protected:
    int InternalDebugObj(const std::string &name, int a, int b, std::string &text) override;
    int InternalDebugSP(const std::string &routineId, const std::string &name, const std::string &owner,
                        std::string &text) override;
    int InternalDebugTRIG(const std::string &routineId, const std::string &name, const std::string &owner,
                          std::string &text) override;
    bool InternalDebugVersion(std::string_view text, const std::string &repositoryId, const std::string &owner,
                              bool keepPartial) override;
    bool InternalOriginalVersion(std::string_view text, const std::string &a, const std::string &b,
                                 TIntVector &positions, bool flag) override;

private:
    struct Pass;
    bool ConvertToDebug(std::string_view text, const std::string &routineId, bool keepPartial);
    std::vector<const Var *> Published() const;
    std::string CallbackText(const std::string &id, bool procedureForm) const;
    void LoadLines(const std::string &text);

    std::string m_callbackName;
    std::string m_waitLock;
    std::string m_localPrefix = "dbgv_";
    std::string m_routineName;
    std::string m_text;
    std::string m_failure;
    std::size_t m_nameBegin = 0, m_nameEnd = 0;
    TStringList m_chosenVars;
    int m_status = kStatusNone;
    bool m_cancelled = false;
    Kind m_kind = kNone;
    int m_paramCount = 0;
    bool m_ownHandler = false; // the routine catches every error itself
    bool m_noBackslashEscapes = false;
    bool m_ansiQuotes = false;
    bool m_callbackEscapes = true;
    std::vector<Var> m_varList;
    std::vector<std::string> m_allNames; // every declared name, nested blocks included
    std::vector<std::string> m_trace;
    std::vector<LineOrigin> m_lineMap;
};

} // namespace vnt
