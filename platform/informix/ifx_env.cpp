// Environment table, status record, server folders and login check.
#include "ifx_core.h"
#include "ifx_translate.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

namespace vntifx {

// ------------------------------------------------------------ status record

namespace {
// Each thread has its own record, so it needs no lock and a status set in one thread is not seen
// in another.
thread_local sqlca_s t_sqlca{};
}

sqlca_s &Sqlca() { return t_sqlca; }

// The warning fields are blanks rather than zero bytes when nothing is reported, so they are
// filled after the record has been zeroed.
void ClearStatus()
{
    std::memset(&t_sqlca, 0, sizeof t_sqlca);
    std::memset(&t_sqlca.sqlwarn, ' ', sizeof t_sqlca.sqlwarn);
}

// Returns the code it was given, so a caller can set the status and return in one statement. With
// a code of zero or above, the sqlerrd fields keep what they held.
int SetStatus(int code, int isam, const std::string &errm, int offset)
{
    t_sqlca.sqlcode = code;
    std::memset(t_sqlca.sqlerrm, 0, sizeof t_sqlca.sqlerrm);
    // strncpy adds no terminator when it cuts a long text; the memset and the spare last byte
    // supply it.
    std::strncpy(t_sqlca.sqlerrm, errm.c_str(), sizeof t_sqlca.sqlerrm - 1);
    if (code < 0) {
        t_sqlca.sqlerrd[1] = isam;
        t_sqlca.sqlerrd[4] = offset;
        t_sqlca.sqlerrd[2] = 0;
    }
    return code;
}

// -------------------------------------------------------- environment table

namespace {
// Guards both g_env and g_envHanded.
std::mutex g_envMutex;
std::map<std::string, std::string> g_env;
// Texts handed out by ifx_getenv stay valid for the life of the process.
std::map<std::string, std::vector<std::unique_ptr<std::string>>> g_envHanded;
}

namespace {
// Kept beside the table so that DelimitedNames can read it without the mutex. Relaxed order is
// enough because no other data is published through the flag.
std::atomic<bool> g_delimitedNames{false};
}

bool DelimitedNames() { return g_delimitedNames.load(std::memory_order_relaxed); }

// Returns a copy made under the lock. A name set to an empty text yields an empty string, one that
// was not set yields nullopt.
std::optional<std::string> EnvGet(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_envMutex);
    auto it = g_env.find(name);
    if (it == g_env.end()) return std::nullopt;
    return it->second;
}

// A copy taken under a single lock, so the values belong together even while other threads call
// ifx_putenv.
std::map<std::string, std::string> EnvSnapshot()
{
    std::lock_guard<std::mutex> lock(g_envMutex);
    return g_env;
}

std::string EnvOr(const std::map<std::string, std::string> &env, const std::string &name,
                  const std::string &fallback)
{
    auto it = env.find(name);
    // A name set to an empty text is treated as not set and gives the fallback.
    return it == env.end() || it->second.empty() ? fallback : it->second;
}

// ------------------------------------------------------------- server folders

std::string ServerRoot()
{
    // The first non-empty source wins: the library's own table, the process environment, then
    // .vntifx under the home folder. An empty result means there is no root, and LoadServer
    // reports the server as unknown.
    if (auto v = EnvGet("VNT_IFX_ROOT"); v && !v->empty()) return *v;
    if (const char *p = std::getenv("VNT_IFX_ROOT"); p && *p) return p;
    // The account's own home, never a folder that every user may write: without
    // one there is no server root.
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd entry {};
        struct passwd *found = nullptr;
        char buf[4096];
        // The reentrant call puts its strings into buf, so pw_dir must be copied into home before
        // buf goes out of scope.
        if (getpwuid_r(getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_dir && *found->pw_dir)
            home = found->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.vntifx";
}

namespace {

// The name becomes one folder name below the server root. Slashes are not in the accepted set, and
// "." and ".." are refused although dots are allowed elsewhere.
bool ValidServerName(const std::string &s)
{
    if (s.empty() || s.size() > 128 || s == "." || s == "..") return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

std::string TrimStr(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Entries are trimmed and empty ones dropped, so "a, ,b" gives a and b.
std::vector<std::string> SplitList(const std::string &s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        item = TrimStr(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

} // namespace

// `out` is assigned at the very end, so on failure it keeps its old contents. A bad name, a
// lacking root and an unreadable server.cfg give the same code.
int LoadServer(const std::string &name, ServerConfig &out)
{
    if (!ValidServerName(name)) return kUnknownServer;
    std::string folder = ServerRoot();
    if (folder.empty()) return kUnknownServer;
    if (folder.back() != '/') folder += '/';
    folder += name + "/";
    std::ifstream in(folder + "server.cfg");
    if (!in) return kUnknownServer;
    ServerConfig cfg;
    cfg.name = name;
    cfg.folder = folder;
    cfg.version = "IBM Informix Dynamic Server Version 11.50.UC9";
    std::string line;
    while (std::getline(in, line)) {
        line = TrimStr(line);
        if (line.empty() || line[0] == '#') continue;
        // The first "=" separates key and value, so later ones stay in the value: version=a=b
        // gives a=b.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = TrimStr(line.substr(0, eq));
        std::string value = TrimStr(line.substr(eq + 1));
        // Keys are compared in lower case, but the user name is cut from the key as written. "User
        // Bob = x" therefore fills users["Bob"] and keeps the capital.
        std::string lkey;
        for (char c : key) lkey += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        try {
            if (lkey == "version") cfg.version = value;
            else if (lkey == "flags1") cfg.flags1 = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
            else if (lkey == "flags2") cfg.flags2 = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
            else if (lkey == "pagesize") cfg.pageSize = std::stoi(value);
            else if (lkey == "hostname") cfg.hostname = value;
            else if (lkey == "dblocale") cfg.dbLocale = value;
            else if (lkey == "dbspaces") cfg.dbspaces = SplitList(value);
            else if (lkey == "sbspaces") cfg.sbspaces = SplitList(value);
            else if (lkey.rfind("user ", 0) == 0) cfg.users[TrimStr(key.substr(5))] = value;
        } catch (...) {
            // a malformed number keeps the default
        }
    }
    out = cfg;
    return 0;
}

// ------------------------------------------------------------ password check

namespace {

// SHA-256 for a single message: Add may be called repeatedly, then Finish once. Finish pads
// through the same state, so the object cannot be used for more input afterwards.
struct Sha256 {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char buf[64];
    // Number of bytes waiting in buf. It is below 64 whenever Add returns, because a full block is
    // processed at once.
    size_t len = 0;
    uint64_t total = 0;

    // n must lie between 1 and 31; for 0 the left shift would be by 32, which is undefined for a
    // 32-bit value.
    static uint32_t Rot(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void Block(const unsigned char *p)
    {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        // The bytes are joined most significant first, as the standard demands, whatever the byte
        // order of the machine.
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) | (uint32_t(p[4 * i + 2]) << 8) | p[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = Rot(w[i - 15], 7) ^ Rot(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rot(w[i - 2], 17) ^ Rot(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t S1 = Rot(e, 6) ^ Rot(e, 11) ^ Rot(e, 25);
            uint32_t ch = (e & f) ^ (~e & g);
            uint32_t t1 = hh + S1 + ch + k[i] + w[i];
            uint32_t S0 = Rot(a, 2) ^ Rot(a, 13) ^ Rot(a, 22);
            uint32_t mj = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = S0 + mj;
            // The order of these assignments matters: each variable takes the old value of its
            // neighbour before that one is overwritten.
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    void Add(const void *data, size_t n)
    {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        total += n;
        while (n > 0) {
            size_t take = std::min(n, sizeof buf - len);
            std::memcpy(buf + len, p, take);
            len += take; p += take; n -= take;
            if (len == 64) { Block(buf); len = 0; }
        }
    }
    std::string Finish()
    {
        // Must be computed before the padding, since Add also counts the padding bytes in total.
        uint64_t bits = total * 8;
        unsigned char pad = 0x80;
        Add(&pad, 1);
        // Zeros are added until 8 bytes remain in the block for the length. A 3-byte message takes
        // the 0x80 and 52 zeros to reach 56; with 60 bytes the zeros first fill that block and
        // then 56 bytes of another.
        unsigned char zero = 0;
        while (len != 56) Add(&zero, 1);
        unsigned char lenb[8];
        for (int i = 0; i < 8; ++i) lenb[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        Add(lenb, 8);
        std::string out(32, '\0');
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<char>(h[i] >> (24 - 8 * j));
        return out;
    }
};

// Two lower-case digits per byte, so a 32-byte digest becomes 64 characters. Reading the bytes as
// unsigned keeps the table index between 0 and 15.
std::string Hex(const std::string &bin)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bin) { out += digits[c >> 4]; out += digits[c & 15]; }
    return out;
}

// The first round hashes salt and password, each later one the previous raw digest and the
// password; rounds = 3 thus makes three hashes. Stored entries depend on this exact sequence, so a
// change here would make them stop matching.
std::string Stretch(const std::string &salt, const std::string &password, int rounds)
{
    Sha256 first;
    first.Add(salt.data(), salt.size());
    first.Add(password.data(), password.size());
    std::string h = first.Finish();
    for (int i = 1; i < rounds; ++i) {
        Sha256 s;
        s.Add(h.data(), h.size());
        s.Add(password.data(), password.size());
        h = s.Finish();
    }
    return Hex(h);
}

// Used for new entries only. The count is written into the entry, so existing ones can still be
// checked after it changes, as long as it stays within the range CheckPassword accepts.
constexpr int kRounds = 20000;

} // namespace

std::string MakePasswordEntry(const std::string &password)
{
    std::random_device rd;
    std::string salt;
    static const char *digits = "0123456789abcdef";
    // Draws 4 random bits per digit, 128 in all. The salt is hashed as this text, not as decoded
    // bytes, and holds no "$" that could upset the split in CheckPassword.
    for (int i = 0; i < 32; ++i) salt += digits[rd() & 15];
    return "sha256$" + std::to_string(kRounds) + "$" + salt + "$" + Stretch(salt, password, kRounds);
}

bool CheckPassword(const std::string &entry, const std::string &password)
{
    // sha256$rounds$salt$hash
    std::vector<std::string> parts;
    std::stringstream ss(entry);
    std::string item;
    while (std::getline(ss, item, '$')) parts.push_back(item);
    if (parts.size() != 4 || parts[0] != "sha256") return false;
    int rounds = 0;
    try { rounds = std::stoi(parts[1]); } catch (...) { return false; }
    // The upper bound limits how long a single entry can keep the check busy.
    if (rounds < 1 || rounds > 10000000) return false;
    std::string got = Stretch(parts[2], password, rounds);
    if (got.size() != parts[3].size()) return false;
    // The differences are gathered over the whole length instead of stopping at the first one, so
    // the running time does not tell where the texts part.
    unsigned diff = 0;
    for (size_t i = 0; i < got.size(); ++i) diff |= static_cast<unsigned>(got[i] ^ parts[3][i]);
    return diff == 0;
}

// ------------------------------------------------------------------ databases

bool ValidDatabaseName(const std::string &db)
{
    // A letter or underscore must come first; digits and "$" may follow. Neither dots nor slashes
    // are accepted, so the name fits into a single file name.
    if (db.empty() || db.size() > 128) return false;
    if (!std::isalpha(static_cast<unsigned char>(db[0])) && db[0] != '_') return false;
    return std::all_of(db.begin(), db.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}

// The folder is expected to end in a slash, as LoadServer leaves it. Names differing only in case
// share one file: Stores and STORES both give stores.db.
std::string DatabasePath(const ServerConfig &srv, const std::string &db)
{
    std::string lower;
    for (char c : db) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return srv.folder + lower + ".db";
}

int ReadDbInfo(sqlite3 *db, DbInfo &out)
{
    sqlite3_stmt *st = nullptr;
    // Preparing fails when the file has no _vnt_dbinfo table, which is reported as no database;
    // `out` is then left alone.
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM _vnt_dbinfo", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return kNoDatabase;
    }
    DbInfo info;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string k = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        // A NULL value comes back as a null pointer and is taken as an empty text. Both columns
        // are copied into strings, because SQLite's pointers last only until the next step.
        const unsigned char *v = sqlite3_column_text(st, 1);
        std::string val = v ? reinterpret_cast<const char *>(v) : "";
        if (k == "logmode") info.logMode = std::atoi(val.c_str());
        else if (k == "owner") info.owner = val;
        else if (k == "created") info.created = val;
        else if (k == "locale") info.locale = val;
        else if (k == "dbspace") info.dbspace = val;
    }
    sqlite3_finalize(st);
    out = info;
    return 0;
}

} // namespace vntifx

// ----------------------------------------------------------------- entry points

using namespace vntifx;

extern "C" {

VNTIFX_API struct sqlca_s *fnsqlca(void) { return &Sqlca(); }

// The address lies in the calling thread's own record, so it must be fetched again in another
// thread and is invalid once its thread has ended.
VNTIFX_API int32_t *fnsqlcode(void) { return &Sqlca().sqlcode; }

// Takes NAME=value and splits at the first "=". A null pointer, a text without "=" or an empty
// name gives -1; an empty value is stored as such. The process environment is not changed.
VNTIFX_API int ifx_putenv(const char *assignment)
{
    if (!assignment) return -1;
    const char *eq = std::strchr(assignment, '=');
    if (!eq || eq == assignment) return -1;
    std::string name(assignment, eq - assignment);
    std::lock_guard<std::mutex> lock(g_envMutex);
    g_env[name] = std::string(eq + 1);
    // Any value but an empty one, n or N turns the flag on. It is set while the lock is held, so
    // it cannot fall out of step with the table when two threads set the name.
    if (name == "DELIMIDENT")
        g_delimitedNames = eq[1] != '\0' && std::strcmp(eq + 1, "n") != 0 && std::strcmp(eq + 1, "N") != 0;
    return 0;
}

VNTIFX_API char *ifx_getenv(const char *name)
{
    if (!name) return nullptr;
    std::lock_guard<std::mutex> lock(g_envMutex);
    auto it = g_env.find(name);
    if (it == g_env.end()) return nullptr;
    // A new copy is made when the value differs from the one last handed out, so repeated reads
    // return the same pointer. The unique_ptr keeps each string at its address while the vector
    // grows.
    auto &handed = g_envHanded[name];
    if (handed.empty() || *handed.back() != it->second)
        handed.push_back(std::make_unique<std::string>(it->second));
    return handed.back()->data();
}

VNTIFX_API int vntifx_password_entry(const char *password, char *buf, int buflen)
{
    if (!password || !buf || buflen <= 0) return -1;
    std::string e = MakePasswordEntry(password);
    // The terminator needs room too. With 20000 rounds the entry has 7 + 5 + 1 + 32 + 1 + 64 = 110
    // characters, so buflen must be at least 111; otherwise buf is not written.
    if (static_cast<int>(e.size()) + 1 > buflen) return -1;
    std::memcpy(buf, e.c_str(), e.size() + 1);
    return 0;
}

VNTIFX_API int vntifx_server_exists(const char *server)
{
    // What a connect to the server would find, without a login: the stand-in has no port to probe.
    ServerConfig cfg;
    // The null test comes first because a std::string must not be built from a null pointer.
    return server && LoadServer(server, cfg) == 0 ? 1 : 0;
}

} // extern "C"
