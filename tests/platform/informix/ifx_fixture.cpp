/*
 * Builds one temporary server folder per process and runs SQL against it through the client
 * library, with results turned into text. SetUp points the library at the folder, Connect puts the
 * user and password into the environment and then opens, and TearDown closes what Unique recorded.
 * Query carries a statement from prepare to the last fetch, calling Render for each value, and
 * Rows joins the result into one string to compare. Two things are shared: the client environment,
 * which keeps the last user set, and the current connection, on which Exec and Query run, so a
 * test selects its connection first.
 */
#include "ifx_fixture.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace ifxtest {

namespace {

std::string MakeRoot()
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/vntifx-test-XXXXXX";
    const char *dir = ::mkdtemp(tmpl);
    if (!dir) return std::string();
    std::string root = dir;
    std::filesystem::create_directories(root + "/" + kServer);
    char entry[256];
    std::ofstream cfg(root + "/" + kServer + "/server.cfg");
    cfg << "# test server\n"
        << "version = IBM Informix Dynamic Server Version 11.50.UC9\n"
        << "flags1 = 0x2\nflags2 = 0x1\npagesize = 2048\n"
        << "dbspaces = rootdbs, datadbs\nsbspaces = sbspace1\n";
    // The buffer is used for both users, so each entry must reach the file before the next call
    // fills it again.
    vntifx_password_entry(kPassword, entry, sizeof entry);
    cfg << "user " << kUser << " = " << entry << "\n";
    vntifx_password_entry("alice-pw", entry, sizeof entry);
    cfg << "user alice = " << entry << "\n";
    cfg.close();
    // A handler for atexit cannot capture, hence the static copy. It is constructed before the
    // handler is registered and so destroyed after the handler has run.
    static std::string keep;
    keep = root;
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(keep, ec); });
    return root;
}

} // namespace

std::string IfxFixture::Root()
{
    static std::once_flag once;
    static std::string root;
    // A failed mkdtemp is remembered as the empty string; it is not tried again, and each SetUp
    // then fails its first assertion.
    std::call_once(once, [] { root = MakeRoot(); });
    return root;
}

void IfxFixture::SetUp()
{
    ASSERT_FALSE(Root().empty());
    ASSERT_EQ(0, ifx_putenv(("VNT_IFX_ROOT=" + Root()).c_str()));
    SetClientEnv(kUser, kPassword);
}

void IfxFixture::TearDown()
{
    for (const auto &c : m_connections) {
        // Unique records a name before any connect, so one whose connect was refused is still
        // listed; it cannot be selected and is skipped. Selecting comes first because the rollback
        // acts on the current connection.
        if (sqli_connect_set(0, c.c_str(), 0) != 0) continue;
        sqli_trans_rollback();
        sqli_connect_close(0, c.c_str(), 0, 0);
    }
}

void IfxFixture::SetClientEnv(const std::string &user, const std::string &password)
{
    // DMY4. means day, month and four-digit year with dots, which is why tests write 13.12.2026.
    const std::string texts[] = {"DELIMIDENT=", "WIN32HOST=localhost", "WIN32PROTOCOL=onsoctcp",
                                 std::string("INFORMIXSERVER=") + kServer, "WIN32SERVICE=9088",
                                 "WIN32USER=" + user, "WIN32PASS=" + password, "DBDATE=DMY4.",
                                 "CLIENT_LOCALE=de_de.8859-1", "DB_LOCALE=de_de.8859-1",
                                 "DBTIME=%Y-%m-%d %H:%M:%S", "FET_BUF_SIZE=32767", "DBACCNOIGN=1",
                                 "GL_DATETIME=%Y-%m-%d %H:%M:%S", "STMT_CACHE=1", "INFORMIXCONTIME=30",
                                 "INFORMIXCONRETRY=2"};
    for (const auto &t : texts) ifx_putenv(t.c_str());
}

int IfxFixture::Connect(const std::string &name, const std::string &db, const std::string &user,
                        const std::string &password)
{
    SetClientEnv(user, password);
    // An empty database name gives @ol_vnt, the server alone.
    std::string target = db + "@" + kServer;
    return sqli_connect_open(1, nullptr, target.c_str(), name.c_str(), nullptr, 2);
}

void IfxFixture::CreateDatabase(const std::string &conn, const std::string &db, const std::string &logClause)
{
    ASSERT_EQ(0, sqli_connect_set(0, conn.c_str(), 0));
    std::string sql = "create database " + db + " " + logClause;
    ASSERT_EQ(0, sqli_exec_immed(sql.c_str())) << sql;
}

int IfxFixture::Exec(const std::string &sql) { return sqli_exec_immed(sql.c_str()); }

std::string IfxFixture::Unique(const std::string &prefix)
{
    static std::atomic<int> counter{0};
    std::string name = prefix + std::to_string(++counter);
    // The counter is shared by all prefixes: c may give c1 and hostdb then hostdb2. Only a prefix
    // starting with c is recorded for TearDown, so a database prefix needs another first letter.
    if (prefix.rfind("c", 0) == 0) m_connections.push_back(name);
    return name;
}

namespace {

std::string Render(const sqlvar_struct &v)
{
    if (v.sqlind && *v.sqlind == -1) return "<null>";
    int type = v.sqltype & SQLTYPE_MASK;
    char buf[256] = {0};
    // Large objects and BOOLEAN are told by their extended id, so they are settled before the
    // switch on the base type.
    if (v.sqlxid == XID_BLOB || v.sqlxid == XID_CLOB) return "<lo>";
    if (v.sqlxid == XID_BOOLEAN || type == SQLBOOL) return v.sqldata[0] ? "t" : "f";
    switch (type) {
    case SQLCHAR: case SQLVCHAR: case SQLNCHAR: case SQLNVCHAR: case SQLLVARCHAR:
        return std::string(v.sqldata);
    case SQLSMINT: { int16_t x; std::memcpy(&x, v.sqldata, 2); return std::to_string(x); }
    // A DATE comes out as its day number, 1 for 01.01.1900, not as a date text.
    case SQLINT: case SQLSERIAL: case SQLDATE: { int32_t x; std::memcpy(&x, v.sqldata, 4); return std::to_string(x); }
    // printf's "%g", with '.' whatever the locale
    case SQLFLOAT: { double d; std::memcpy(&d, v.sqldata, 8); return std::string(buf, std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6).ptr); }
    case SQLSMFLOAT: { float d; std::memcpy(&d, v.sqldata, 4); return std::string(buf, std::to_chars(buf, buf + sizeof buf, static_cast<double>(d), std::chars_format::general, 6).ptr); }
    case SQLDECIMAL: case SQLMONEY: {
        // dectoasc pads with blanks and writes no terminator, so all 60 characters are taken and
        // the blanks cut off.
        dectoasc(reinterpret_cast<dec_t *>(v.sqldata), buf, 60, -1);
        std::string s(buf, 60);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    case SQLDTIME: dttoasc(reinterpret_cast<dtime_t *>(v.sqldata), buf); return buf;
    case SQLINTERVAL: intoasc(reinterpret_cast<intrvl_t *>(v.sqldata), buf); return buf;
    case SQLINT8: case SQLSERIAL8: {
        ifx_int8toasc(reinterpret_cast<ifx_int8_t *>(v.sqldata), buf, 21);
        std::string s(buf, 21);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    case SQLINFXBIGINT: case SQLBIGSERIAL: { int64_t x; std::memcpy(&x, v.sqldata, 8); return std::to_string(x); }
    case SQLBYTES: case SQLTEXT: {
        auto *loc = reinterpret_cast<loc_t *>(v.sqldata);
        return loc->loc_indicator == -1 ? "<null>" : std::string(loc->loc_buffer, loc->loc_size);
    }
    default: return "?";
    }
}

} // namespace

QueryResult Query(const std::string &sql)
{
    QueryResult r;
    ifx_statement_t *st = sqli_prep(1, "ifxsql_test", sql.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
    if (!st) { r.code = *fnsqlcode(); return r; }
    sqlda *d = nullptr;
    r.code = sqli_describe_stmt(1, st, &d, nullptr);
    if (r.code) { sqli_curs_free(1, st); return r; }
    // The outer sizes are fixed here and must not change later, because the descriptor keeps
    // pointers into all three.
    std::vector<std::vector<char>> buffers(d->sqld);
    std::vector<int16_t> inds(d->sqld, 0);
    std::vector<loc_t> locs(d->sqld);
    for (int i = 0; i < d->sqld; ++i) {
        sqlvar_struct &v = d->sqlvar[i];
        r.names.push_back(v.sqlname);
        int type = v.sqltype & SQLTYPE_MASK;
        size_t size = 64;
        if (type == SQLCHAR || type == SQLVCHAR || type == SQLNCHAR || type == SQLNVCHAR || type == SQLLVARCHAR ||
            v.sqlxid == XID_LVARCHAR) {
            // One byte more for the terminator Render relies on: a length of 20 becomes 21.
            v.sqllen = v.sqllen < 1 ? 2 : v.sqllen + 1;
            size = static_cast<size_t>(v.sqllen);
        }
        buffers[i].assign(size, 0);
        v.sqldata = buffers[i].data();
        if (type == SQLBYTES || type == SQLTEXT) {
            std::memset(&locs[i], 0, sizeof(loc_t));
            locs[i].loc_loctype = LOCMEMORY;
            // A size of -1 has the library allocate the buffer for the value, which the fetch loop
            // must then free after each row.
            locs[i].loc_bufsize = -1;
            locs[i].loc_mflags = 0;
            v.sqldata = reinterpret_cast<char *>(&locs[i]);
        }
        v.sqlind = &inds[i];
    }
    ifx_cursor_t *cu = sqli_curs_locate(1, "ifxcur_test", 512);
    r.code = sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0);
    if (!r.code) r.code = sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0);
    while (!r.code) {
        ifx_fetchspec want{0, FETCH_NEXT, 0};
        int rc = sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want);
        // 100 is the end of the data, not a failure, so the code stays 0.
        if (rc == 100) break;
        if (rc) { r.code = rc; break; }
        std::vector<std::string> row;
        for (int i = 0; i < d->sqld; ++i) row.push_back(Render(d->sqlvar[i]));
        r.rows.push_back(row);
        for (int i = 0; i < d->sqld; ++i)
            if (((d->sqlvar[i].sqltype & SQLTYPE_MASK) == SQLBYTES || (d->sqlvar[i].sqltype & SQLTYPE_MASK) == SQLTEXT) &&
                locs[i].loc_buffer) {
                SqlFreeMem(locs[i].loc_buffer, LOC_BUFFER_FREE);
                locs[i].loc_buffer = nullptr;
            }
    }
    sqli_curs_close(1, cu);
    sqli_curs_free(1, cu);
    sqli_curs_free(1, st);
    SqlFreeMem(d, SQLDA_FREE);
    return r;
}

std::string Trim(std::string v)
{
    // For a value of blanks only, npos + 1 is 0 and everything is erased.
    v.erase(v.find_last_not_of(' ') + 1);
    return v;
}

std::string Rows(const QueryResult &r)
{
    if (r.code < 0)
        return "error " + std::to_string(r.code);
    std::string out;
    for (const auto &row : r.rows) {
        for (size_t i = 0; i < row.size(); ++i)
            out += (i ? "|" : "") + Trim(row[i]);
        out += ";";
    }
    return out;
}

} // namespace ifxtest
