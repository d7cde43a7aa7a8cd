// The connection's dialect: the engine's rules (VNTIfxDialect) for the client
// environment the session was opened in.
#include "engines/informix/VNTInformix.h"
#include "engines/informix/connection/VNTIfxLib.h"
#include "engines/informix/dialect/VNTIfxDialect.h"

namespace vnt {

TIfxDialect TVNTInformix::Dialect() const
{
    // The environment is the library's one table for the process; the connect puts
    // DELIMIDENT there with the rest of it.
    const TIfxApi *api = Api();
    return TIfxDialect(TIfxMode::FromDelimIdent(api && api->ifx_getenv ? api->ifx_getenv("DELIMIDENT") : nullptr));
}

std::string TVNTInformix::Ident(const std::string &name) { return Dialect().Ident(name); }

std::string TVNTInformix::QuoteIdent(const std::string &name) { return Dialect().QuoteIdent(name); }

std::string TVNTInformix::QualifiedIdent(const TSqlName &name) { return Dialect().QualifiedIdent(name); }

std::string TVNTInformix::ObjectIdent(const std::string &text) { return Dialect().ObjectIdent(text); }

std::string TVNTInformix::QuoteLiteral(const std::string &value) { return TIfxDialect::QuoteLiteral(value); }

bool TVNTInformix::UnquoteIdent(const std::string &text, std::string &name)
{
    return Dialect().UnquoteIdent(text, name);
}

bool TVNTInformix::SplitQualified(const std::string &text, TSqlName &name)
{
    return Dialect().SplitQualified(text, name);
}

bool TVNTInformix::UnquoteLiteral(const std::string &text, std::string &value)
{
    return Dialect().UnquoteLiteral(text, value);
}

} // namespace vnt
