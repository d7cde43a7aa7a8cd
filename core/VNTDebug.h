#pragma once
// Base of every engine's routine instrumenter: holds the lists instrumentation
// fills, binds to a connection, and forwards every operation to the engine's
// hooks.
#include "core/VNTObject.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDebugProc.h"

#include <cstdint>

namespace vnt {

class TVNTConnection;

class TVNTDebugProc : public TVNTObject, public IVNTDebugProc {
public:
    TStringList *GetLocVars() override { return &m_locVars; }
    void *GetProcVars() override { return m_procVars; }
    TStringList *GetRoutine() override { return &m_routine; }
    TStringList *GetVars() override { return &m_vars; }
    // Empties the routine, local-variables and variables lists, forgets the
    // procedure variables and sets the state to 0; engines add their own state.
    void Clear() override;
    int DebugObj(const std::string &name, int a, int b, std::string &text) override;
    int DebugSP(const std::string &routineId, const std::string &name, const std::string &owner,
                std::string &text) override;
    int DebugTRIG(const std::string &routineId, const std::string &name, const std::string &owner,
                  std::string &text) override;
    bool DebugVersion(const TStringList &routine, const std::string &repositoryId, const std::string &owner,
                      bool keepPartial) override;
    bool DebugVersion(std::string_view text, const std::string &repositoryId, const std::string &owner,
                      bool keepPartial) override;
    bool OriginalVersion(const TStringList &routine, const std::string &a, const std::string &b, TIntVector &positions,
                         bool flag) override;
    bool OriginalVersion(std::string_view text, const std::string &a, const std::string &b, TIntVector &positions,
                         bool flag) override;

    // Keeps the link; a non-empty connection's server version is read from its
    // catalogue view.
    void SetConnection(TVNTConnection *conn);
    TVNTConnection *GetConnection() const { return m_conn; }
    void SetProcVars(void *procVars) { m_procVars = procVars; }
    int ServerVersion() const { return m_serverVersion; }
    // The state equals the value (no bit test).
    bool CheckState(std::uint8_t value) const { return m_state == value; }
    // Moves the cursor over blanks and tabs, never past the end.
    static void SkipBlanks(const char *&cursor, const char *end);

protected:
    void *GetInterface(const Guid &iid) override;

    virtual int InternalDebugObj(const std::string &name, int a, int b, std::string &text) = 0;
    virtual int InternalDebugSP(const std::string &routineId, const std::string &name, const std::string &owner,
                                std::string &text) = 0;
    virtual int InternalDebugTRIG(const std::string &routineId, const std::string &name, const std::string &owner,
                                  std::string &text) = 0;
    virtual bool InternalDebugVersion(std::string_view text, const std::string &repositoryId,
                                      const std::string &owner, bool keepPartial) = 0;
    virtual bool InternalOriginalVersion(std::string_view text, const std::string &a, const std::string &b,
                                         TIntVector &positions, bool flag) = 0;

    TStringList m_routine;
    TStringList m_locVars;
    void *m_procVars = nullptr;
    TStringList m_vars;
    TVNTConnection *m_conn = nullptr;
    int m_serverVersion = 0;
    std::uint8_t m_state = 0;
};

} // namespace vnt
