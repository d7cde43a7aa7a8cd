// The session a table's change statements run in. A server whose SQL mode is not
// strict lets MODIFY cut a text or clamp a number in every stored row and only
// warns; under STRICT_ALL_TABLES it refuses the statement, with its own text, and
// the table stays as it was. The session's own mode comes back after the send.
#include "core/interfaces/VNTIntfDB.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlRules.h"

namespace vnt {

namespace {

constexpr const char *kStrict = "STRICT_ALL_TABLES";

// Whether the mode (as @@sql_mode lists it, items joined by ",") holds `item`.
bool holds(const std::string &mode, const std::string &item)
{
    const std::string upper = myrules::Upper(mode);
    for (size_t b = 0; b <= upper.size();) {
        size_t e = upper.find(',', b);
        if (e == std::string::npos)
            e = upper.size();
        if (upper.compare(b, e - b, item) == 0)
            return true;
        b = e + 1;
    }
    return false;
}

} // namespace

// The send's span: the session's own mode goes back under the connection's lock.
class TVNTMySql::TSendSpan : public TVNTSessionSpan {
public:
    TSendSpan(TVNTMySql &conn, std::unique_ptr<TSessionKeep> keep) : m_conn(conn), m_keep(std::move(keep)) {}
    ~TSendSpan() override
    {
        WriteGuard g(m_conn.Lock());
        m_keep.reset();
    }

private:
    TVNTMySql &m_conn;
    std::unique_ptr<TSessionKeep> m_keep;
};

// Reads the session's sql_mode into `own`; `wanted` gets it with `word` added, or stays
// empty when the mode holds the word already.
int TVNTMySql::SessionModeWith(const char *word, std::string &own, std::optional<std::string> &wanted)
{
    wanted.reset();
    TData rows;
    std::string info;
    const int rc = SendCmdResult("SELECT @@SESSION.sql_mode", rows, info, false);
    if (rc != 0)
        return rc;
    own = rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string();
    if (!holds(own, word))
        wanted = own.empty() ? std::string(word) : own + "," + word;
    return kMyOk;
}

int TVNTMySql::BeginChangeSend(const std::string &kind, std::unique_ptr<TVNTSessionSpan> &span)
{
    span.reset();
    if (kind != kind::Tabelle)
        return kMyOk;
    WriteGuard g(Lock());
    // A table's change statements end a transaction by themselves.
    if (const int rc = RefuseOverOpenWork(); rc != 0)
        return rc;
    // The send is a span also where the mode is strict already: none of its
    // statements runs in another session than the first.
    auto keep = std::make_unique<TSessionKeep>(*this, std::vector<std::string>{"sql_mode"});
    if (!keep->Read())
        return ReadFailure();
    const std::string mode = keep->Value("sql_mode").value_or(std::string());
    if (!holds(mode, kStrict))
        if (const int rc = keep->Set("sql_mode", mode.empty() ? std::string(kStrict) : mode + "," + kStrict); rc != 0)
            return rc;
    span = std::make_unique<TSendSpan>(*this, std::move(keep));
    return kMyOk;
}

} // namespace vnt
