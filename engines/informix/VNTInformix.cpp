/*
 * Gives the program its Informix engine: registration, the life of a connection object, its
 * interface lookup and the sorting of column type codes into families. RegisterInformixEngine
 * loads the client library and hands the manager the shared class object, whose Create makes
 * connections. A connection takes the library's function table in its constructor and uses it
 * until its destructor has disconnected, so the library has to outlive the connections. The type
 * tests hold no state and work on codes that may carry flag bits above the low byte.
 */
#include "engines/informix/VNTInformix.h"

#include "core/VNTDBManager.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDebugProc.h"
#include "core/interfaces/IVNTDetailData.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/informix/ddl/VNTIfxDDLText.h"
#include "engines/informix/catalogue/VNTIfxDetails.h"
#include "engines/informix/dialogs/VNTIfxDialogs.h"
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/VNTIfxTexts.h"
#include "engines/informix/connection/VNTIfxTypes.h"

#include <atomic>

namespace vnt {

namespace {
// Atomic because clones for worker threads are counted here too. fetch_add returns the value
// before the addition, so the first object gets number 0.
std::atomic<std::int64_t> g_instances{0};
} // namespace

// ---------------------------------------------------------------------------
// Class side

TVNTConnection *TVNTInformixClass::Create(IVNTDefinition *def, TVNTConnectionHost *manager) const
{
    return TVNTObject::Create<TVNTInformix>(def, manager);
}

// Whatever the caller's list held is discarded. Each entry ends in "=", so it reads as a key with
// an empty value.
void TVNTInformixClass::ConnectParams(TStringList &params) const
{
    params.Clear();
    for (const char *k : {"HOSTNAME=", "PROTOCOL=", "SERVERNAME=", "SERVICE=", "LOGIN=", "PASSWORD=", "STOREPW=",
                          "TIMEOUT=", "CONNECT_RETRY="})
        params.Add(k);
}

// The one class object, built at the first call. Its address serves as identity: registering,
// unregistering and SetConnClass must all pass this same object.
const TVNTInformixClass &TVNTInformixClass::Instance()
{
    static const TVNTInformixClass c;
    return c;
}

void TVNTInformixClass::InternalInitLang(IVNTLanguage *lang) const
{
    if (!lang)
        return;
    lang->AddLangConsts(IfxTexts());
    lang->RegisterAddIn("INFORMIX_DRIVER");
}

// ---------------------------------------------------------------------------
// Registration

void RegisterInformixEngine(TVNTDBManager *manager)
{
    // These four steps run even without a manager; only the two registrations below need one.
    LoadInformixLibrary();
    InstallIfxTelnetQuestion();
    InstallIfxDebugLimitDialog();
    InstallIfxDebugOwnerQuestion();
    if (!manager)
        return;
    manager->RegisterDBConnection(&TVNTInformixClass::Instance());
    manager->RegisterDetFactory(&TVNTIfxDBDetailFactory::Class());
}

// Undoes the two registrations in reverse order. The library stays loaded until
// FinalizeInformixEngine.
void UnregisterInformixEngine(TVNTDBManager *manager)
{
    if (!manager)
        return;
    manager->UnregisterDetFactory(&TVNTIfxDBDetailFactory::Class());
    manager->UnregisterDBConnection(&TVNTInformixClass::Instance());
}

// Call this after the last connection is destroyed, since each one keeps the m_api pointer it took
// in its constructor.
void FinalizeInformixEngine() { UnloadInformixLibrary(); }

// ---------------------------------------------------------------------------
// Life

TVNTInformix::TVNTInformix(IVNTDefinition *def, TVNTConnectionHost *manager)
    : TVNTConnection(def, manager), m_api(IfxApi()), m_instanceNo(g_instances.fetch_add(1))
{
    SetConnClass(&TVNTInformixClass::Instance());
    SetCreateDB(IfxCreateDBDialog());
    VNTCreateInterface(m_log, false);
    DoLog("Create");
}

TVNTInformix::~TVNTInformix()
{
    // Debug state, cursor and result description are released first, while the connection they
    // belong to is still open.
    DebugReleaseAll();
    CloseI();
    // The result description of a kept statement opened last is the object's too.
    if (m_descriptor && m_api)
        ResetFields(nullptr);
    // Only receives the disconnect's text; a destructor has no caller to give it to.
    std::string message;
    DisConnect2Informix(message);
    DoLog("Destroy");
}

// Each base interface has its own address within the object, so the faces are tried one by one to
// return the matching pointer. What none of them answers goes to the base class.
void *TVNTInformix::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTConnectionMeta>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTUserRights>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTColumnProperties>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTRowEdit>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTDialect>(this, iid))
        return p;
    return TVNTConnection::GetInterface(iid);
}

Ref<IVNTConnectionMeta> TVNTInformix::GetMeta() { return Ref<IVNTConnectionMeta>(this); }
Ref<IVNTConnection> TVNTInformix::GetConn() { return Ref<IVNTConnection>(this); }

// Each call makes a new object and nothing here keeps it, so the caller has to take ownership.
TParser *TVNTInformix::InternalGetParser() { return new TIfxParser; }
TScriptParser *TVNTInformix::InternalGetScriptParser() { return new TIfxScriptParser; }
TAnalyser *TVNTInformix::InternalGetAnalyser() { return new TIfxAnalyser; }

// ---------------------------------------------------------------------------
// Types

namespace {
// Drops the flag bits above the low byte: 0x102 becomes 2.
int baseType(int t) { return t & 0xFF; }
} // namespace

bool TVNTInformix::InternalIsConnectionLost(int code, const std::string &errorText)
{
    constexpr int kNetworkBroken = -25582, kNoConnection = -1803;
    // The message is searched as well, so a broken connection is recognised when it arrives under
    // another code.
    return code == kNetworkBroken || code == kNoConnection || PosI("Network connection is broken", errorText) > 0;
}

bool TVNTInformix::InternalIsBlobType(int t)
{
    // Flag bits are stripped only below 0x100 + ExtOffset. Higher codes are compared whole,
    // otherwise an extended type could pass for a base type that shares its low byte.
    const int b = t > 0xFF && t < 0x100 + ifxtypes::ExtOffset ? baseType(t) : t;
    return b == int(TIfxType::Byte) || b == int(TIfxType::Text) || b == int(TIfxType::Blob) ||
           b == int(TIfxType::Clob);
}
// Separates BLOB and CLOB from BYTE and TEXT, which InternalIsBlobType accepts too.
bool TVNTInformix::InternalIsExtBlobType(int t) { return t == int(TIfxType::Blob) || t == int(TIfxType::Clob); }
bool TVNTInformix::InternalIsDateTimeType(int t) { return baseType(t) == int(TIfxType::DateTime); }
bool TVNTInformix::InternalIsDateType(int t) { return baseType(t) == int(TIfxType::Date); }
// Informix has no separate time type; a time of day is a DATETIME and is answered by
// InternalIsDateTimeType.
bool TVNTInformix::InternalIsTimeType(int) { return false; }
bool TVNTInformix::InternalIsFloatType(int t)
{
    const int b = baseType(t);
    return b == int(TIfxType::Float) || b == int(TIfxType::SmallFloat) || b == int(TIfxType::Decimal) ||
           b == int(TIfxType::Money);
}
bool TVNTInformix::InternalIsIntType(int t)
{
    const int b = baseType(t);
    return b == int(TIfxType::SmallInt) || b == int(TIfxType::Integer) || b == int(TIfxType::Serial) ||
           b == int(TIfxType::Int8) || b == int(TIfxType::Serial8) || b == int(TIfxType::BigInt) ||
           b == int(TIfxType::BigSerial);
}
// Dates, DATETIME and INTERVAL included: they are shown in the form the server reads.
bool TVNTInformix::InternalIsSimpleType(int t) { return !InternalIsBlobType(t); }

// Which column types take quoted literals: the connection's answer includes
// LVARCHAR and BOOLEAN ('t'/'f'), as a result header gives them too (base or
// extended type code); the catalogue view's does not.
bool TVNTInformix::InternalNeedQuotedString(int typeCode)
{
    // The extended codes are compared before the mask below, which would cut off their upper bits.
    switch (typeCode) {
    case int(TIfxType::ExtLVarChar):
    case int(TIfxType::ExtBoolean): return true;
    default: break;
    }
    const int base = typeCode & 0xFF;
    return MetaNeedQuotedString(typeCode) || base == int(TIfxType::LVarChar) || base == int(TIfxType::Boolean);
}

bool TVNTInformix::MetaNeedQuotedString(int typeCode) { return ifxddl::QuotedType(typeCode); }


// ---------------------------------------------------------------------------
// Catalogue view: what this part of the engine answers

Ref<IVNTDBDetailFactory> TVNTInformix::GetDetailFactory()
{
    // Stays empty without a manager or when no factory is registered under this id, so callers
    // must test the result.
    Ref<IVNTDBDetailFactory> f;
    if (Ref<IVNTDBManager> m = GetDBManager())
        m->GetDetFactoryByID("INFORMIX_DRIVER", f);
    return f;
}

// Answers 0 when there is no definition to read the server from.
int TVNTInformix::InternalCheckServerPort()
{
    Ref<IVNTDefinition> d = GetDefinition();
    if (!d)
        return 0;
    // The stand-in serves from a folder, not a port: it says whether connecting finds
    // the server (1) or not (-1, the name is wrong), as the probe of a host would.
    if (m_api && m_api->vntifx_server_exists)
        return m_api->vntifx_server_exists(d->GetAsString("SERVERNAME").c_str()) == 1 ? 1 : -1;
    return CheckPortConnection(d->GetAsString("HOSTNAME"), std::atoi(d->GetAsString("SERVICE").c_str()));
}

// ---------------------------------------------------------------------------
// Operations of later parts of the engine

#include "engines/informix/gen/stubs_def.inc"

} // namespace vnt
