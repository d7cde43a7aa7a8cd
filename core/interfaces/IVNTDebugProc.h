#pragma once
// Turns a stored routine or trigger into its instrumented debug version and back,
// and generates the auxiliary objects the debug version calls. One per connection,
// made by the engine on the first IVNTConnectionMeta::GetDebugProc.
#include "core/interfaces/VNTIntfDB.h"

#include <string_view>

namespace vnt {

class IVNTDebugProc : public virtual IUnknown {
public:
    static constexpr Guid IID = "{5A082273-7D64-423E-8E58-FF5ABF6D9069}"_guid;

    // The lists stay owned by the instrumenter.
    virtual TStringList *GetLocVars() = 0;
    // The engine-owned description of the routine's variables; null after Clear.
    virtual void *GetProcVars() = 0;
    virtual TStringList *GetRoutine() = 0;
    virtual TStringList *GetVars() = 0;
    virtual void Clear() = 0;
    virtual int DebugObj(const std::string &name, int a, int b, std::string &text) = 0;
    virtual int DebugSP(const std::string &routineId, const std::string &name, const std::string &owner,
                        std::string &text) = 0;
    virtual int DebugTRIG(const std::string &routineId, const std::string &name, const std::string &owner,
                          std::string &text) = 0;
    // Starts from empty lists and state 0; `keepPartial` keeps a partial result when
    // the conversion fails. The instrumented text is left in GetRoutine.
    virtual bool DebugVersion(const TStringList &routine, const std::string &repositoryId, const std::string &owner,
                              bool keepPartial) = 0;
    virtual bool DebugVersion(std::string_view text, const std::string &repositoryId, const std::string &owner,
                              bool keepPartial) = 0;
    // Restores the original text from a debug version (no Clear); `positions`
    // receives the executable positions.
    virtual bool OriginalVersion(const TStringList &routine, const std::string &a, const std::string &b,
                                 TIntVector &positions, bool flag) = 0;
    virtual bool OriginalVersion(std::string_view text, const std::string &a, const std::string &b,
                                 TIntVector &positions, bool flag) = 0;
};

} // namespace vnt
