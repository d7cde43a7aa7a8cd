#pragma once
// The Informix routine instrumenter: turns the text of an SPL procedure,
// function or trigger into its debug version (a call of a generated tracking
// procedure before each statement), writes that tracking procedure, and takes a
// debug version back to the plain text. One per connection (GetDebugProc).
#include "core/VNTDebug.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vnt {

// Variable flag bits of the variable list and of vnt_tab4.
namespace ifxdbgvar {
inline constexpr int Param = 1, Out = 2, Global = 4, Local = 8, Default = 4096;
} // namespace ifxdbgvar

// Asked when a debug version would be too large for the server: the routine's
// text and variable list in; on true the first and last offset of the lines the
// user kept and the variables to watch (flag bits as objects). Installed by the
// engine's dialog code; without it a too large routine cannot be debugged.
using TIfxDebugLimit = std::function<bool(const std::string &text, const TStringList &vars, int &first, int &last,
                                          TStringList &selected)>;
void SetIfxDebugLimit(TIfxDebugLimit limit);

// Asked before a DBA makes the debug version of another owner's routine whose
// stored text does not name its owner: made in the owner's name, the routine's
// stored text names the owner from then on, also after the original is back.
// `question` is the text to show; true goes on. Installed by the engine's dialog
// code; without it such a routine stays as it is.
using TIfxDebugOwnerConfirm = std::function<bool(const std::string &question)>;
void SetIfxDebugOwnerConfirm(TIfxDebugOwnerConfirm confirm);
TIfxDebugOwnerConfirm IfxDebugOwnerConfirm();

// An id of a debug statement: digits only.
inline bool IfxIsDigits(const std::string &s)
{
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}
// A text as a literal in double quotes, inner quotes doubled.
inline std::string IfxDqLiteral(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

class TVNTIfxDebugProc : public TVNTDebugProc {
public:
    // Failure reasons of one conversion attempt.
    enum : int { TooLarge = 1, Broken = 2, External = 3 };
    static constexpr std::size_t kMaxText = 65535;

    void Clear() override;

    // The debug or restored text exactly as produced (GetRoutine holds it as lines).
    const std::string &Text() const { return m_text; }
    const std::string &TrackingName() const { return m_trackName; }
    const std::string &RoutineName() const { return m_routineName; }
    int FailureReason() const { return m_failure; }
    int ParamCount() const { return m_paramCount; }
    // The variables the limit dialog chose (empty: all).
    TStringList &SelectedVars() { return m_selected; }

protected:
    int InternalDebugObj(const std::string &name, int a, int b, std::string &text) override;
    int InternalDebugSP(const std::string &routineId, const std::string &name, const std::string &owner,
                        std::string &text) override;
    int InternalDebugTRIG(const std::string &routineId, const std::string &name, const std::string &owner,
                          std::string &text) override;
    // keepPartial: a failed attempt still leaves what it produced in the routine.
    bool InternalDebugVersion(std::string_view text, const std::string &repositoryId, const std::string &owner,
                              bool keepPartial) override;
    // a: the local variables the initialisation names, joined by ","; b: unused.
    bool InternalOriginalVersion(std::string_view text, const std::string &a, const std::string &b,
                                 TIntVector &positions, bool flag) override;

private:
    bool ConvertToDebug(std::string_view text, const std::string &repositoryId, const std::string &owner,
                        bool keepPartial);
    // The variables a tracking procedure names: chosen ones or all, without OUT parameters.
    struct TrackVar {
        std::string name, type;
        int flags = 0;
    };
    std::vector<TrackVar> TrackedVars() const;

    std::string m_text;
    std::string m_trackName;
    std::string m_routineName;
    int m_first = 0, m_last = 0;
    TStringList m_selected;
    int m_failure = 0;
    bool m_cancelled = false;
    int m_paramCount = 0;
    TStringList m_varNames;
};

} // namespace vnt
