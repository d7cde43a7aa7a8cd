// The connection's dialect: the engine's rules (VNTMySqlDialect) for the mode of
// this session.
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

namespace vnt {

TMySqlDialect TVNTMySqlEngine::Dialect() const
{
    TMySqlMode mode;
    mode.noBackslashEscapes = (ServerStatus() & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
    return TMySqlDialect(mode);
}

std::string TVNTMySql::Ident(const std::string &name) { return TMySqlDialect::Ident(name); }

std::string TVNTMySql::DialectQuoteIdent(const std::string &name) { return TMySqlDialect::QuoteIdent(name); }

std::string TVNTMySql::QualifiedIdent(const TSqlName &name)
{
    return TMySqlDialect::QualifiedIdent(name.Database, name.Name);
}

std::string TVNTMySql::ObjectIdent(const std::string &text) { return TMySqlDialect().ObjectIdent(text); }

std::string TVNTMySql::DialectQuoteLiteral(const std::string &value)
{
    // The client library escapes for the session's character set and the mode the
    // server's last answer said; it writes what the dialect writes for UTF-8.
    WriteGuard g(Lock());
    return QuoteLiteral(value);
}

bool TVNTMySql::UnquoteIdent(const std::string &text, std::string &name)
{
    return TMySqlDialect::UnquoteIdent(text, name);
}

bool TVNTMySql::SplitQualified(const std::string &text, TSqlName &name)
{
    TSqlName parts;
    if (!TMySqlDialect::SplitQualified(text, parts.Database, parts.Name))
        return false;
    name = std::move(parts);
    return true;
}

bool TVNTMySql::UnquoteLiteral(const std::string &text, std::string &value)
{
    TMySqlDialect dialect;
    {
        WriteGuard g(Lock());
        dialect = Dialect();
    }
    return dialect.UnquoteLiteral(text, value);
}

} // namespace vnt
