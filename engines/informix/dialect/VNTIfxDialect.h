#pragma once
// The Informix dialect: how the server reads names and values in SQL text, and
// the statements the program makes on its own that carry them. Every name or
// value from outside the program's fixed text reaches SQL through it. Reading
// goes by the engine's lexer (parser/VNTIfxScan.h), never a scanner of its own.
//
// Names: a plain name goes as it stands. Only under DELIMIDENT can a name be put
// in double quotes (doubled inside); without it "..." is a literal, so a name
// that is not plain cannot be carried and is refused (an empty text). An owner
// is written in single quotes, which name the owner as written in either mode.
// Values: single quotes, the quote doubled; a backslash is a character.
#include "core/interfaces/IVNTDialect.h"

#include <string>
#include <string_view>
#include <vector>

namespace vnt {

// What of a session's client environment changes how SQL text is read.
struct TIfxMode {
    bool delimIdent = false; // DELIMIDENT: "..." is a name

    // DELIMIDENT as the client environment holds it: set and not "n".
    static TIfxMode FromDelimIdent(const char *value);
};

class TIfxDialect {
public:
    TIfxDialect() = default;
    explicit TIfxDialect(TIfxMode mode) : m_mode(mode) {}
    const TIfxMode &Mode() const { return m_mode; }

    // ---- names
    // A name that reads as itself without quotes: identifier characters (letters,
    // digits, "_", "$" and the bytes of characters beyond ASCII), not beginning
    // with a digit or "$".
    static bool IsPlainIdent(std::string_view name);
    // Plain: as it stands; else in double quotes under DELIMIDENT (there also a
    // plain name with capitals, which bare would be read in lower case); else empty.
    std::string Ident(std::string_view name) const;
    // In double quotes under DELIMIDENT, else as Ident.
    std::string QuoteIdent(std::string_view name) const;
    // An owner as a qualifier takes it: in single quotes, the quote doubled.
    static std::string QuoteOwner(std::string_view owner);
    // database@server:'owner'.name with the parts given (the owner quoted, the
    // others as Ident); empty when a part cannot be carried or a server comes
    // without a database.
    std::string QualifiedIdent(const TSqlName &name) const;
    // A name as a caller holds it: as it stands when it reads as a (qualified)
    // name, else the whole text as one name (QuoteIdent; empty when it cannot be).
    std::string ObjectIdent(std::string_view text) const;
    // A user as GRANT and REVOKE take one: PUBLIC bare, any other in single quotes
    // (as written, never downshifted).
    static std::string QuoteUser(std::string_view user);
    // A user as it stands where the server reads it unchanged (lower-case letters,
    // digits and "_"), else QuoteUser: a bare Mixed would be downshifted.
    static std::string UserIdent(std::string_view user);
    // An owner, user or role as the grant scripts write it: in double quotes
    // (a string to the server without DELIMIDENT), a double quote in it doubled.
    static std::string QuoteAsGranted(std::string_view name);

    // ---- values
    static std::string QuoteLiteral(std::string_view value);

    // ---- reading, as the server reads the text
    // One identifier: a word, or "..." under DELIMIDENT.
    bool UnquoteIdent(std::string_view text, std::string &name) const;
    // [database[@server]:][owner.]name; an owner in single or double quotes (as
    // written), a name or database in double quotes under DELIMIDENT.
    bool SplitQualified(std::string_view text, TSqlName &name) const;
    // One literal: '...', or "..." without DELIMIDENT.
    bool UnquoteLiteral(std::string_view text, std::string &value) const;
    // One part of a qualified name as a script or the catalogue writes it (an owner,
    // a name): a part that is one quoted string ('...' or "...", either mode)
    // stands for its text, a doubled quote once, and sets `quoted`; any other
    // part is its text as given.
    static std::string ReadNamePart(std::string_view part, bool *quoted = nullptr);

    // ---- statements the program makes on its own (empty when a name cannot be carried)
    std::string DatabaseStatement(std::string_view database, bool exclusive = false) const;
    // create database name [in dbspace] [with log | with buffered log | with log mode ansi]
    // by the log mode 0 to 3.
    std::string CreateDatabaseStatement(std::string_view database, std::string_view dbspace, int logMode) const;
    std::string DropDatabaseStatement(std::string_view database) const;
    std::string RenameDatabaseStatement(std::string_view from, std::string_view to) const;
    // create table name (columns): the column text is the caller's, its names made with Ident.
    std::string CreateTableStatement(const TSqlName &table, std::string_view columns) const;
    std::string DropTableStatement(const TSqlName &table) const;
    // RENAME TABLE [owner.]name TO new: the new name takes no owner.
    std::string RenameTableStatement(const TSqlName &table, std::string_view to) const;
    // grant rights [on object] to users [WITH GRANT OPTION] [AS grantor]; without an
    // object's name the rights are the database's (CONNECT, RESOURCE, DBA).
    std::string GrantStatement(std::string_view rights, const TSqlName &object, const std::vector<std::string> &users,
                               bool grantOption = false, std::string_view grantor = {}) const;
    // revoke rights [on object] from users [AS grantor].
    std::string RevokeStatement(std::string_view rights, const TSqlName &object, const std::vector<std::string> &users,
                                std::string_view grantor = {}) const;

private:
    TIfxMode m_mode;
};

} // namespace vnt
