#include "engines/mysql/connection/VNTMySqlDll.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace vnt {

int VerStr2Int(const std::string &version)
{
    long long groups[5] = {0, 0, 0, 0, 0};
    size_t pos = 0;
    for (int g = 0; g < 5 && pos <= version.size(); ++g) {
        size_t end = version.find('.', pos);
        std::string_view part(version.data() + pos,
                              (end == std::string::npos ? version.size() : end) - pos);
        long long v = 0;
        for (char c : part) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                break;
            v = std::min(v * 10 + (c - '0'), 1000000LL);
        }
        groups[g] = v;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    long long r = 0;
    for (long long g : groups)
        r = std::min(r * 100 + g, static_cast<long long>(INT_MAX));
    return static_cast<int>(r);
}

int MySqlClientVersion(const std::string &clientInfo, const std::string &mariadbVersion,
                       bool isMariaDbConnector)
{
    int v = VerStr2Int(mariadbVersion.empty() ? clientInfo : mariadbVersion);
    // The connector numbering 3.0 .. 3.19 is libmariadb's, not a MySQL 3.2x client.
    const int info = VerStr2Int(clientInfo);
    const bool connector3 = info >= 300000000 && info < 320000000;
    if ((isMariaDbConnector || connector3) && v < 500060000)
        v = 500060000;
    return v;
}

// ---------------------------------------------------------------------------
// Loading and binding

std::vector<std::string> TVNTMySqlLib::Candidates(const std::string &path)
{
    if (!path.empty())
        return {path};
    return {"libmariadb.so.3", "libmariadb.so", "libmysqlclient.so.21"};
}

TVNTMySqlLib::TVNTMySqlLib(const std::string &path)
{
    LoadMySQLLibrary(Candidates(path));
    LoadMySQLEntries();
}

TVNTMySqlLib::~TVNTMySqlLib()
{
    if (m_handle)
        dlclose(m_handle);
}

void TVNTMySqlLib::LoadMySQLLibrary(const std::vector<std::string> &candidates)
{
    m_handle = nullptr;
    for (const std::string &c : candidates) {
        // RTLD_LOCAL keeps the client's symbols out of the global namespace; a name
        // without a slash goes through the dynamic loader's standard search only.
        // RTLD_NODELETE: the client keeps thread-specific keys and one-time state
        // (its configuration folders, plug-ins) that do not survive an unload, so
        // once loaded it stays mapped; a later load gets the same library.
        m_handle = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (m_handle)
            break;
    }
    if (!m_handle)
        throw std::runtime_error("");
    link_map *lm = nullptr;
    if (dlinfo(m_handle, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name)
        m_modulePath = lm->l_name;
}

void *TVNTMySqlLib::GetMySQLProcAddress(const char *name) const
{
    if (!m_handle)
        return nullptr;
    return dlsym(m_handle, name);
}

namespace {

// Entries looked up only from a client version on (the rest whenever exported).
const std::unordered_map<std::string_view, int> &gatedEntries()
{
    static const std::unordered_map<std::string_view, int> m = {
        {"mysql_get_client_version", 400000000}, {"mysql_hex_string", 400000000},
        {"mysql_ssl_set", 400000000},
        {"mysql_library_end", 401000000}, {"mysql_library_init", 401000000},
        {"mysql_warning_count", 401000000}, {"mysql_stmt_close", 401000000},
        {"mysql_stmt_store_result", 401000000},
        {"mysql_set_local_infile_default", 401010000}, {"mysql_set_server_option", 401010000},
        {"mysql_stmt_data_seek", 401010000}, {"mysql_stmt_errno", 401010000},
        {"mysql_stmt_error", 401010000}, {"mysql_stmt_free_result", 401010000},
        {"mysql_stmt_num_rows", 401010000}, {"mysql_stmt_reset", 401010000},
        {"mysql_stmt_row_seek", 401010000}, {"mysql_stmt_row_tell", 401010000},
        {"mysql_stmt_sqlstate", 401010000},
        {"mysql_stmt_attr_get", 401020000}, {"mysql_stmt_attr_set", 401020000},
        {"mysql_stmt_bind_param", 401020000}, {"mysql_stmt_bind_result", 401020000},
        {"mysql_stmt_execute", 401020000}, {"mysql_stmt_fetch", 401020000},
        {"mysql_stmt_fetch_column", 401020000}, {"mysql_stmt_init", 401020000},
        {"mysql_stmt_insert_id", 401020000}, {"mysql_stmt_param_count", 401020000},
        {"mysql_stmt_param_metadata", 401020000}, {"mysql_stmt_prepare", 401020000},
        {"mysql_stmt_result_metadata", 401020000}, {"mysql_stmt_send_long_data", 401020000},
        {"mysql_stmt_field_count", 401030000},
        {"mysql_refresh", 500000000},
        {"mysql_set_character_set", 500070000},
        {"mysql_get_ssl_cipher", 501090000},
    };
    return m;
}

} // namespace

void TVNTMySqlLib::LoadMySQLEntries(int forcedVersion)
{
    m_api = TMySqlEntries{};
    m_bound = 0;
    auto infoFn = reinterpret_cast<decltype(&::mysql_get_client_info)>(
        GetMySQLProcAddress("mysql_get_client_info"));
    m_clientInfo = infoFn ? std::string(infoFn() ? infoFn() : "") : std::string();
    auto infov = reinterpret_cast<decltype(&::mariadb_get_infov)>(
        GetMySQLProcAddress("mariadb_get_infov"));
    std::string mariadbVersion;
    if (infov) {
        const char *v = nullptr;
        if (infov(nullptr, MARIADB_CLIENT_VERSION, &v) == 0 && v)
            mariadbVersion = v;
    }
    m_clientVersion = forcedVersion > 0
                          ? forcedVersion
                          : MySqlClientVersion(m_clientInfo, mariadbVersion, infov != nullptr);
    m_api.mariadb_get_infov = infov;
    m_api.mysql_get_socket = reinterpret_cast<decltype(&::mysql_get_socket)>(GetMySQLProcAddress("mysql_get_socket"));

    const auto &gates = gatedEntries();
    auto allowed = [&](std::string_view name) {
        auto it = gates.find(name);
        return it == gates.end() || m_clientVersion >= it->second;
    };
    auto bind = [&](const char *name, auto &slot) {
        slot = nullptr;
        if (!allowed(name))
            return;
        if (void *p = GetMySQLProcAddress(name)) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
            ++m_bound;
        }
    };
#define VNT_MYSQL_BIND(n) bind(#n, m_api.n);
    VNT_MYSQL_TYPED(VNT_MYSQL_BIND)
#undef VNT_MYSQL_BIND
    bind("mysql_connect", m_api.mysql_connect);
    bind("mysql_create_db", m_api.mysql_create_db);
    bind("mysql_drop_db", m_api.mysql_drop_db);
    bind("mysql_library_end", m_api.mysql_library_end);
    bind("mysql_library_init", m_api.mysql_library_init);
    bind("mysql_reload", m_api.mysql_reload);
    // The two data-seek signatures are exclusive: 3.23 and later get only the newer.
    if (m_clientVersion >= 323000000) {
        if (void *p = GetMySQLProcAddress("mysql_data_seek")) {
            m_api.mysql_data_seek0323 = reinterpret_cast<decltype(&::mysql_data_seek)>(p);
            ++m_bound;
        }
    } else if (m_clientVersion >= 320000000) {
        if ((m_api.mysql_data_seek0320 = GetMySQLProcAddress("mysql_data_seek")))
            ++m_bound;
    }
}

// ---------------------------------------------------------------------------
// Process-wide bindings

namespace {

struct DllState {
    std::mutex lock;
    // The bindings handed out; a connection holds its own share, so one that
    // outlives the engine's end keeps calling a live binding.
    std::vector<std::shared_ptr<TVNTMySqlLib>> libs;
    std::mutex pathLock;
    std::string path;
};

DllState &dlls()
{
    // An object, not a pointer kept to process end: built into the plug-in module, the
    // state must go with the module when it is unloaded.
    static DllState s;
    return s;
}

} // namespace

std::shared_ptr<TVNTMySqlLib> DllObject(const std::string &path)
{
    DllState &s = dlls();
    {
        std::lock_guard g(s.lock);
        // Module paths compare exactly: file names on Linux are case-sensitive.
        for (auto &l : s.libs)
            if (!path.empty() && l->ModulePath() == path)
                return l;
    }
    std::shared_ptr<TVNTMySqlLib> lib;
    try {
        lib = std::make_shared<TVNTMySqlLib>(path);
    } catch (...) {
        return nullptr;
    }
    std::lock_guard g(s.lock);
    // A bare name or the default candidates may resolve to a module already bound:
    // share that binding instead of keeping a second one.
    for (auto &l : s.libs)
        if (l->ModulePath() == lib->ModulePath())
            return l;
    s.libs.push_back(lib);
    return lib;
}

void ClearDlls()
{
    DllState &s = dlls();
    std::vector<std::shared_ptr<TVNTMySqlLib>> gone;
    {
        std::lock_guard g(s.lock);
        gone.swap(s.libs);
    }
    // A binding still held by a connection stays until that connection lets go.
}

std::string GetDllPath()
{
    DllState &s = dlls();
    std::lock_guard g(s.pathLock);
    return s.path;
}

void SetDllPath(const std::string &path)
{
    DllState &s = dlls();
    std::lock_guard g(s.pathLock);
    s.path = path;
}

} // namespace vnt
