/*
 * Routes every debug operation to the matching Internal hook of an engine class and keeps the
 * lists and the state those hooks share. DebugVersion empties that state before its hook runs,
 * while OriginalVersion leaves it as it was. SetConnection supplies the server version that
 * ServerVersion reports.
 */
#include "core/VNTDebug.h"

#include "core/VNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"

namespace vnt {

void *TVNTDebugProc::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTDebugProc>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

void TVNTDebugProc::Clear()
{
    m_routine.Clear();
    m_locVars.Clear();
    m_vars.Clear();
    m_procVars = nullptr;
    m_state = 0;
}

int TVNTDebugProc::DebugObj(const std::string &name, int a, int b, std::string &text)
{
    return InternalDebugObj(name, a, b, text);
}

int TVNTDebugProc::DebugSP(const std::string &routineId, const std::string &name, const std::string &owner,
                           std::string &text)
{
    return InternalDebugSP(routineId, name, owner, text);
}

int TVNTDebugProc::DebugTRIG(const std::string &routineId, const std::string &name, const std::string &owner,
                             std::string &text)
{
    return InternalDebugTRIG(routineId, name, owner, text);
}

bool TVNTDebugProc::DebugVersion(const TStringList &routine, const std::string &repositoryId, const std::string &owner,
                                 bool keepPartial)
{
    // Copied out before the other overload calls Clear, so even this object's own routine list can
    // be passed in; the local also keeps the view valid during the call.
    const std::string text = routine.Text();
    return DebugVersion(std::string_view(text), repositoryId, owner, keepPartial);
}

bool TVNTDebugProc::DebugVersion(std::string_view text, const std::string &repositoryId, const std::string &owner,
                                 bool keepPartial)
{
    Clear();
    return InternalDebugVersion(text, repositoryId, owner, keepPartial);
}

bool TVNTDebugProc::OriginalVersion(const TStringList &routine, const std::string &a, const std::string &b,
                                    TIntVector &positions, bool flag)
{
    const std::string text = routine.Text();
    return OriginalVersion(std::string_view(text), a, b, positions, flag);
}

bool TVNTDebugProc::OriginalVersion(std::string_view text, const std::string &a, const std::string &b,
                                    TIntVector &positions, bool flag)
{
    return InternalOriginalVersion(text, a, b, positions, flag);
}

void TVNTDebugProc::SetConnection(TVNTConnection *conn)
{
    // Stored as a plain pointer, so the connection must outlive its use here. With null, or
    // without a meta view, the server version keeps its former value.
    m_conn = conn;
    if (!conn)
        return;
    if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
        m_serverVersion = meta->GetServerVersionInt();
}

void TVNTDebugProc::SkipBlanks(const char *&cursor, const char *end)
{
    // Line breaks stop the cursor: from "\t  X" it moves to X, from "  \nX" only to the break.
    while (cursor < end && (*cursor == ' ' || *cursor == '\t'))
        ++cursor;
}

} // namespace vnt
