// The names a statement's head acts on (see the header).
#include "engines/mysql/backup/VNTMySqlRestoreHeads.h"

#include "engines/mysql/backup/VNTMySqlRestoreChoice.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <algorithm>

namespace vnt::myrestore {

// The names of a statement's code as the server reads them: the project's
// lexer cuts the text (a version comment's inside is code; strings, comments
// and variables are not), and blanks, line breaks and comments may stand on
// either side of a qualifier's dot. Up to `stop` (upper case) when it is found
// as a word. A double-quoted string next to a dot is a name (ANSI_QUOTES): no
// other mode takes a string there.
std::vector<TQualified> StatementNames(const std::string &text, const std::string &stop, bool backslashEscapes)
{
    using namespace mysqlscan;
    std::vector<TToken> tokens;
    for (size_t pos = 0;;) {
        const TToken t = NextToken(text, pos, std::string_view(), backslashEscapes);
        if (t.kind == TokenKind::End)
            break;
        pos = t.end;
        if (t.kind != TokenKind::Blank && t.kind != TokenKind::Comment && t.kind != TokenKind::VersionOpen &&
            t.kind != TokenKind::VersionClose)
            tokens.push_back(t);
    }
    auto punct = [&](size_t k, char ch) {
        return k < tokens.size() && tokens[k].kind == TokenKind::Punct && text[tokens[k].begin] == ch;
    };
    auto spelled = [&](size_t k) { return text.substr(tokens[k].begin, tokens[k].end - tokens[k].begin); };
    // A name at token k (`dotted`: one beside a dot, where a double-quoted string is one too).
    auto nameAt = [&](size_t k, bool dotted) {
        if (k >= tokens.size())
            return false;
        const TToken &t = tokens[k];
        if (t.kind == TokenKind::QuotedName)
            return !t.open;
        if (t.kind == TokenKind::String)
            return dotted && !t.open && text[t.begin] == '"';
        if (t.kind != TokenKind::Word)
            return false;
        return !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(t.begin),
                            text.begin() + static_cast<std::ptrdiff_t>(t.end),
                            [](char d) { return d >= '0' && d <= '9'; });
    };
    std::vector<TQualified> found;
    std::string word;
    for (size_t k = 0; k < tokens.size();) {
        const TToken &t = tokens[k];
        std::string upper;
        if (t.kind == TokenKind::Word) {
            upper = spelled(k);
            for (char &u : upper)
                u = AsciiUpper(u);
            if (!stop.empty() && upper == stop)
                break;
        }
        if (punct(k, '@')) {
            // A variable (@v, @@SESSION.x) or an account's host is no name.
            while (punct(k, '@'))
                ++k;
            if (k < tokens.size() && tokens[k].kind != TokenKind::Punct)
                ++k;
            while (punct(k, '.') && nameAt(k + 1, true))
                k += 2;
            word.clear();
            continue;
        }
        const bool qualified = nameAt(k, true) && punct(k + 1, '.') && (nameAt(k + 2, true) || punct(k + 2, '*'));
        if (!qualified && !nameAt(k, false)) {
            word.clear();
            ++k;
            continue;
        }
        TQualified q{t.begin, t.end - t.begin, {}, Unquote(spelled(k)), word, qualified};
        if (qualified) {
            q.database = q.name;
            q.name = punct(k + 2, '*') ? "*" : Unquote(spelled(k + 2));
            k += 3;
            word.clear();
        } else {
            word = t.kind == TokenKind::Word ? upper : std::string();
            ++k;
        }
        found.push_back(std::move(q));
    }
    return found;
}

// The word that names a kind's object in its statement ("" for none known).
const char *ObjectWord(int kind)
{
    using namespace mysqlscan;
    switch (kind) {
    case kCreateFunction: case kAlterFunction: case kDropFunction: return "FUNCTION";
    case kCreateProcedure: case kAlterProcedure: case kDropProcedure: return "PROCEDURE";
    case kCreateView: case kAlterView: case kDropView: return "VIEW";
    case kCreateEvent: case kAlterEvent: case kDropEvent: return "EVENT";
    case kCreateTable: case kAlterTable: case kDropTable: return "TABLE";
    case kCreateSequence: case kDropSequence: return "SEQUENCE";
    case kCreateIndex: return "ON";
    default: return "";
    }
}

// The head of a statement the run sends, as the server reads it: a trigger's
// text up to FOR (its name, its table); every name of a drop or a rename
// (they have no body); the object another statement makes (its body may name
// what it likes: the first name after its kind's word); what a grant is on;
// the database an ALTER DATABASE changes; else the table a statement changes,
// after INTO, UPDATE, TABLE or a DELETE's FROM. Only qualified names, but for
// ALTER DATABASE.
std::vector<TQualified> HeadNames(int kind, const std::string &text, bool escapes)
{
    using namespace mysqlscan;
    std::string start = trimmedStart(unversioned(text)).substr(0, 16);
    for (char &u : start)
        u = AsciiUpper(u);
    const bool trigger = kind == kCreateTrigger;
    auto names = StatementNames(text, trigger ? "FOR" : std::string(), escapes);
    auto keep = [&](auto &&wanted) {
        std::erase_if(names, [&](const TQualified &q) { return !wanted(q); });
    };
    const std::string word = ObjectWord(kind);
    if (start.starts_with("ALTER DATABASE") || start.starts_with("ALTER SCHEMA")) {
        // Without a name it changes the session's database: the target.
        keep([&](const TQualified &q) {
            std::string upper = q.name;
            for (char &u : upper)
                u = AsciiUpper(u);
            const bool option = text[q.at] != '`' && (upper == "CHARACTER" || upper == "CHARSET" ||
                                                      upper == "COLLATE" || upper == "DEFAULT" || upper == "COMMENT");
            return (q.after == "DATABASE" || q.after == "SCHEMA") && !option;
        });
        for (auto &q : names)
            q.database = q.name;
    } else if (start.starts_with("GRANT") || start.starts_with("REVOKE")) {
        keep([](const TQualified &q) {
            return q.qualified && (q.after == "ON" || q.after == "PROCEDURE" || q.after == "FUNCTION" ||
                                   q.after == "TABLE" || q.after == "PACKAGE" || q.after == "BODY");
        });
        for (auto &q : names)
            q.mappable = false;
    } else if (trigger || kind == kDropTrigger || isDrop(kind) || kind == kRenameTable) {
        keep([](const TQualified &q) { return q.qualified; });
    } else if (!word.empty()) {
        const auto head = std::find_if(names.begin(), names.end(), [&](const TQualified &q) {
            return q.after == word || (q.after == "EXISTS" && word != "ON");
        });
        if (head == names.end() || !head->qualified)
            return {};
        return {*head};
    } else {
        keep([&](const TQualified &q) {
            return q.qualified && (q.after == "INTO" || q.after == "UPDATE" || q.after == "TABLE" ||
                                   (q.after == "FROM" && start.starts_with("DELETE")));
        });
        if (names.size() > 1)
            names.resize(1);
    }
    return names;
}


} // namespace vnt::myrestore
