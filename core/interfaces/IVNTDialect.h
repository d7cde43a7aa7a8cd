#pragma once
// How a server reads names and values in SQL text: the one way a name or a value
// from outside the program's own text is put into a statement, and the way a
// quoted name or literal is read back. Each engine keeps its rules in its dialect
// (engines/<engine>/dialect/); a connection whose engine has one answers this
// interface for its session's mode.
#include "core/interfaces/VNTUnknown.h"

#include <string>

namespace vnt {

// The parts of an object's name as the server reads them, without quotes. A
// part the engine has no use for stays empty (MySQL has no server or owner).
struct TSqlName {
    std::string Server;
    std::string Database;
    std::string Owner;
    std::string Name;
};

class IVNTDialect : public virtual IUnknown {
public:
    static constexpr Guid IID = "{F01AB107-C67F-4F1B-B103-A104A0CAE6E6}"_guid;

    // One name as the session reads it: as it stands where a plain name carries it,
    // else in the engine's quotes. Empty when the session cannot carry the name
    // at all (Informix without DELIMIDENT); the caller then refuses it.
    virtual std::string Ident(const std::string &name) = 0;
    // One name in the engine's quotes wherever the session has quotes for names
    // (MySQL always, Informix under DELIMIDENT); else as Ident.
    virtual std::string QuoteIdent(const std::string &name) = 0;
    // A name with its qualifiers, each part as Ident and the empty ones left out.
    // Empty when a part cannot be carried.
    virtual std::string QualifiedIdent(const TSqlName &name) = 0;
    // An object's name as a caller holds it, which may be qualified or quoted
    // already: as it stands when it reads as one name of the server's (so it is
    // not quoted twice), else the whole text as one name (QuoteIdent).
    virtual std::string ObjectIdent(const std::string &text) = 0;
    // A value as a string literal the session reads back as the same bytes.
    virtual std::string QuoteLiteral(const std::string &value) = 0;

    // The name one plain or quoted identifier stands for, read as the server
    // reads it; false when the text is not one identifier.
    virtual bool UnquoteIdent(const std::string &text, std::string &name) = 0;
    // A name with its qualifiers taken apart as the server reads it, quotes
    // removed; false when the text is not one (qualified) name.
    virtual bool SplitQualified(const std::string &text, TSqlName &name) = 0;
    // The value one string literal stands for under the session's mode; false
    // when the text is not one literal.
    virtual bool UnquoteLiteral(const std::string &text, std::string &value) = 0;
};

} // namespace vnt
