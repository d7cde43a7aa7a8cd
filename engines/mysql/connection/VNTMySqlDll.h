#pragma once
// The MySQL client library, loaded at run time by name and bound with dlsym.
//
// Record layouts and prototypes come from the library's own header; nothing links
// against it, so the program starts without it and a connection answers 7 when no
// candidate loads.
#include <mysql.h>
// libmariadb names these as macros; here they are entries of their own.
#undef mysql_library_init
#undef mysql_library_end
#undef mysql_reload

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vnt {

// "5.0.7" -> 500070000: five groups of two decimal digits.
int VerStr2Int(const std::string &version);

// The client version the engine's gates compare against. libmariadb reports its
// connector numbering (3.x) in mysql_get_client_info; the MariaDB client version
// (from mariadb_get_infov) is used when there is one, and any libmariadb counts as
// at least 5.0.6 so prepared statements and server options are bound.
int MySqlClientVersion(const std::string &clientInfo, const std::string &mariadbVersion,
                       bool isMariaDbConnector);

// Typed entry points; an entry the library lacks, or that the client version does
// not reach, stays null.
struct TMySqlEntries {
#define VNT_MYSQL_TYPED(X)                                                                 \
    X(mysql_affected_rows) X(mysql_autocommit) X(mysql_change_user)                        \
    X(mysql_character_set_name) X(mysql_close) X(mysql_commit) X(mysql_debug)              \
    X(mysql_dump_debug_info) X(mysql_eof) X(mysql_errno) X(mysql_error)                    \
    X(mysql_escape_string) X(mysql_fetch_field) X(mysql_fetch_field_direct)                \
    X(mysql_fetch_fields) X(mysql_fetch_lengths) X(mysql_fetch_row) X(mysql_field_count)   \
    X(mysql_field_seek) X(mysql_field_tell) X(mysql_free_result) X(mysql_get_client_info)  \
    X(mysql_get_client_version) X(mysql_get_host_info) X(mysql_get_proto_info)             \
    X(mysql_get_server_info) X(mysql_get_server_version) X(mysql_get_ssl_cipher)           \
    X(mysql_hex_string) X(mysql_info) X(mysql_init) X(mysql_insert_id) X(mysql_kill)       \
    X(mysql_list_dbs) X(mysql_list_fields) X(mysql_list_processes) X(mysql_list_tables)    \
    X(mysql_more_results) X(mysql_next_result) X(mysql_num_fields) X(mysql_num_rows)       \
    X(mysql_options) X(mysql_ping) X(mysql_query) X(mysql_real_connect)                    \
    X(mysql_real_escape_string) X(mysql_real_query) X(mysql_refresh) X(mysql_rollback)     \
    X(mysql_row_seek) X(mysql_row_tell) X(mysql_select_db) X(mysql_set_character_set)      \
    X(mysql_set_local_infile_default) X(mysql_set_local_infile_handler) X(mysql_set_server_option) X(mysql_shutdown)         \
    X(mysql_sqlstate) X(mysql_ssl_set) X(mysql_stat) X(mysql_store_result)                 \
    X(mysql_thread_id) X(mysql_use_result) X(mysql_warning_count)                          \
    X(mysql_stmt_affected_rows) X(mysql_stmt_attr_get) X(mysql_stmt_attr_set)              \
    X(mysql_stmt_bind_param) X(mysql_stmt_bind_result) X(mysql_stmt_close)                 \
    X(mysql_stmt_data_seek) X(mysql_stmt_errno) X(mysql_stmt_error) X(mysql_stmt_execute)  \
    X(mysql_stmt_fetch) X(mysql_stmt_fetch_column) X(mysql_stmt_field_count)               \
    X(mysql_stmt_free_result) X(mysql_stmt_init) X(mysql_stmt_insert_id)                   \
    X(mysql_stmt_num_rows) X(mysql_stmt_param_count) X(mysql_stmt_param_metadata)          \
    X(mysql_stmt_prepare) X(mysql_stmt_reset) X(mysql_stmt_result_metadata)                \
    X(mysql_stmt_row_seek) X(mysql_stmt_row_tell) X(mysql_stmt_send_long_data)             \
    X(mysql_stmt_sqlstate) X(mysql_stmt_store_result) X(mysql_thread_init)                 \
    X(mysql_thread_end) X(mysql_thread_safe) X(mysql_server_init) X(mysql_server_end)
#define VNT_MYSQL_MEMBER(n) decltype(&::n) n = nullptr;
    VNT_MYSQL_TYPED(VNT_MYSQL_MEMBER)
#undef VNT_MYSQL_MEMBER

    // Entries that libmariadb declares only as macros or not at all: optional.
    void *mysql_connect = nullptr;
    void *mysql_create_db = nullptr;
    void *mysql_drop_db = nullptr;
    void *mysql_library_end = nullptr;
    void *mysql_library_init = nullptr;
    void *mysql_reload = nullptr;
    // mysql_data_seek in its two historic signatures (3.20 and 3.23 onwards).
    decltype(&::mysql_data_seek) mysql_data_seek0323 = nullptr;
    void *mysql_data_seek0320 = nullptr;

    decltype(&::mariadb_get_infov) mariadb_get_infov = nullptr;
    // The session's socket, looked at before a statement without a word to the server.
    decltype(&::mysql_get_socket) mysql_get_socket = nullptr;
};

// One loaded client library and its entry table; shared by every connection whose
// library resolves to the same path.
class TVNTMySqlLib {
public:
    // Loads the first candidate that loads (the path alone, or the default names)
    // and binds the entries. Throws std::runtime_error when none loads.
    explicit TVNTMySqlLib(const std::string &path);
    ~TVNTMySqlLib();
    TVNTMySqlLib(const TVNTMySqlLib &) = delete;
    TVNTMySqlLib &operator=(const TVNTMySqlLib &) = delete;

    // The names tried, in order, for a path (empty: the default candidates).
    static std::vector<std::string> Candidates(const std::string &path);

    const std::string &ModulePath() const { return m_modulePath; }
    int ClientVersion() const { return m_clientVersion; }
    const std::string &ClientInfo() const { return m_clientInfo; }
    const TMySqlEntries &Api() const { return m_api; }
    // Number of entries bound (for the log and tests).
    int BoundCount() const { return m_bound; }

    // Reads the client version and binds the entry table; a forced version (> 0)
    // replaces the one the library reports, so the gates can be checked here.
    void LoadMySQLEntries(int forcedVersion = 0);
    void *GetMySQLProcAddress(const char *name) const;

private:
    void LoadMySQLLibrary(const std::vector<std::string> &candidates);

    void *m_handle = nullptr;
    std::string m_modulePath;
    std::string m_clientInfo;
    int m_clientVersion = 0;
    int m_bound = 0;
    TMySqlEntries m_api;
};

// The shared binding for a path; null when it does not load. The caller holds
// its share for as long as it calls the library.
std::shared_ptr<TVNTMySqlLib> DllObject(const std::string &path);
// Forgets every binding (engine end): each is freed once no connection holds it;
// a later DllObject loads anew.
void ClearDlls();
// The path remembered for connections without their own LIBRARY_PATH.
std::string GetDllPath();
void SetDllPath(const std::string &path);

} // namespace vnt
