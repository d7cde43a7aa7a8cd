// The session a table's change statements run in. A server whose SQL mode is not
// strict lets MODIFY cut a text or clamp a number in every stored row and only
// warns; under STRICT_ALL_TABLES it refuses the statement, with its own text, and
// the table stays as it was. Under ORACLE or MAXDB the type words a script takes
// from the server name other types: the change runs without them. The session's
// own mode comes back after the send.
#include "core/interfaces/VNTIntfDB.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/ddl/VNTMySqlOwnMode.h"

namespace vnt {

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

int TVNTMySql::SessionMode(std::string &own)
{
    TData rows;
    std::string info;
    const int rc = SendCmdResult("SELECT @@SESSION.sql_mode", rows, info, false);
    own = rc == 0 && rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string();
    return rc;
}

int TVNTMySql::SessionModeWith(const char *word, std::string &own, std::optional<std::string> &wanted)
{
    wanted.reset();
    const int rc = SessionMode(own);
    if (rc == 0 && !myownmode::ModeHolds(own, word))
        wanted = own.empty() ? std::string(word) : own + "," + word;
    return rc;
}

int TVNTMySql::SessionChangeMode(std::string &own, std::optional<std::string> &change)
{
    change.reset();
    const int rc = SessionMode(own);
    if (const std::string mode = myownmode::ChangeMode(own); rc == 0 && mode != own)
        change = mode;
    return rc;
}

int TVNTMySql::BeginChangeSend(const std::string &kind, std::unique_ptr<TVNTSessionSpan> &span)
{
    span.reset();
    if (kind != kind::Tabelle)
        return kMyOk;
    WriteGuard g(Lock());
    std::string mode;
    std::optional<std::string> change;
    int rc = SessionChangeMode(mode, change);
    if (rc != 0 || !change)
        return rc;
    std::string info;
    rc = SendCmd("SET SESSION sql_mode = " + QuoteLiteral(*change), info, false);
    if (rc == 0)
        span = std::make_unique<TSendSpan>(
            *this, TSessionKeep::AsRead(*this, {{"sql_mode", mode}}));
    return rc;
}

} // namespace vnt
