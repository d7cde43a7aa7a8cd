// The connection's dialect: the engine's rules (VNTIfxDialect) for the client
// environment the session was opened in.
#include "engines/informix/VNTInformix.h"
#include "engines/informix/connection/VNTIfxLib.h"
#include "engines/informix/dialect/VNTIfxDialect.h"

namespace vnt {

namespace {

// The environment is the library's one table for the process; the connect puts
// DELIMIDENT there with the rest of it.
TIfxDialect sessionDialect(const TIfxApi *api)
{
    return TIfxDialect(TIfxMode::FromDelimIdent(api && api->ifx_getenv ? api->ifx_getenv("DELIMIDENT") : nullptr));
}

} // namespace

std::string TVNTInformix::Ident(const std::string &name) { return sessionDialect(Api()).Ident(name); }

std::string TVNTInformix::QuoteIdent(const std::string &name) { return sessionDialect(Api()).QuoteIdent(name); }

std::string TVNTInformix::QualifiedIdent(const TSqlName &name) { return sessionDialect(Api()).QualifiedIdent(name); }

std::string TVNTInformix::ObjectIdent(const std::string &text) { return sessionDialect(Api()).ObjectIdent(text); }

std::string TVNTInformix::QuoteLiteral(const std::string &value) { return TIfxDialect::QuoteLiteral(value); }

bool TVNTInformix::UnquoteIdent(const std::string &text, std::string &name)
{
    return sessionDialect(Api()).UnquoteIdent(text, name);
}

bool TVNTInformix::SplitQualified(const std::string &text, TSqlName &name)
{
    return sessionDialect(Api()).SplitQualified(text, name);
}

bool TVNTInformix::UnquoteLiteral(const std::string &text, std::string &value)
{
    return sessionDialect(Api()).UnquoteLiteral(text, value);
}

} // namespace vnt
