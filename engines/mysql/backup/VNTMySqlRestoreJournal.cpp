// What a left journal may act on: its own names only. Every field of a marker
// is held against the run it names (its target, its scratch and aside
// databases, the keys it recorded) and every statement it keeps is read with
// the SQL lexer, which reads names as the server does, before anything of it
// runs. A marker that fails is named, never acted on.
#include "engines/mysql/backup/VNTMySqlRestoreJournal.h"

#include "engines/mysql/backup/VNTMySqlRestoreHeads.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <algorithm>
#include <cctype>

namespace vnt::mybackup {

namespace {

using mysqlscan::TokenKind;

// A statement's tokens that the server reads: blanks and comments left out.
// A versioned comment makes the text depend on the server's version: such a
// text is not one the program kept, and is refused (`ok` false).
struct TTokens {
    // The kind stays beside the text so that a quoted name spelt like a keyword, such as `ON`, is
    // not taken for the keyword: Word() asks for both.
    struct TOne {
        TokenKind kind;
        std::string text; // a name unquoted; a word as written
    };
    std::vector<TOne> list;
    // The cursor into `list`. Word, Punct and Name move it only when they match, so a caller can
    // try one alternative after another at the same place. Qualified, Account and NameList may
    // stop part-way through; their callers give up on a false.
    size_t at = 0;
    bool ok = true;

    // Lexes the whole text at once; the methods below then only walk `list`. After a refusal
    // `list` holds just the tokens before the refused one, so callers look at `ok` before they
    // match anything.
    TTokens(std::string_view text, const std::string &sqlMode)
    {
        std::string mode = sqlMode;
        for (char &c : mode)
            c = mysqlscan::AsciiUpper(c);
        // Under ANSI_QUOTES the server reads "x" as a name, otherwise as a string. The mode was
        // put in upper case first, so its spelling in the marker does not matter.
        const bool ansiQuotes = mode.find("ANSI_QUOTES") != std::string::npos;
        const bool backslash = mode.find("NO_BACKSLASH_ESCAPES") == std::string::npos;
        for (size_t pos = 0;;) {
            const auto t = mysqlscan::NextToken(text, pos, {}, backslash);
            if (t.kind == TokenKind::End)
                break;
            pos = t.end;
            if (t.open || t.kind == TokenKind::VersionOpen || t.kind == TokenKind::VersionClose) {
                ok = false;
                break;
            }
            if (t.kind == TokenKind::Blank || t.kind == TokenKind::Comment)
                continue;
            std::string_view raw = text.substr(t.begin, t.end - t.begin);
            const bool name = t.kind == TokenKind::QuotedName || (ansiQuotes && raw.front() == '"');
            if (name || t.kind == TokenKind::String) {
                const char q = raw.front();
                std::string v;
                // Takes off the outer quotes and turns a doubled quote into one: for `a``b` (six
                // characters) i=1 gives a, i=2 gives the quote and skips its twin at 3, i=4 gives
                // b. Backslash sequences stay as written.
                for (size_t i = 1; i + 1 < raw.size(); ++i) {
                    v += raw[i];
                    if (raw[i] == q && raw[i + 1] == q)
                        ++i;
                }
                list.push_back({name ? TokenKind::QuotedName : TokenKind::String, v});
            } else {
                list.push_back({t.kind, std::string(raw)});
            }
        }
    }
    bool End() const { return at >= list.size(); }
    // `keyword` must be given in upper case: only the text's side is raised before the comparison.
    bool Word(std::string_view keyword)
    {
        if (End() || list[at].kind != TokenKind::Word || list[at].text.size() != keyword.size())
            return false;
        for (size_t i = 0; i < keyword.size(); ++i)
            if (mysqlscan::AsciiUpper(list[at].text[i]) != keyword[i])
                return false;
        ++at;
        return true;
    }
    bool Punct(char c)
    {
        if (End() || list[at].kind != TokenKind::Punct || list[at].text != std::string(1, c))
            return false;
        ++at;
        return true;
    }
    // A name, plain or quoted; false when none stands here.
    bool Name(std::string &name)
    {
        // A keyword passes as a name here too, since the lexer gives plain names and keywords the
        // same kind. The grammar around the call has to tell them apart.
        if (End() || (list[at].kind != TokenKind::Word && list[at].kind != TokenKind::QuotedName))
            return false;
        name = list[at++].text;
        return true;
    }
    // [database .] name: `database` empty when unqualified.
    bool Qualified(std::string &database, std::string &name)
    {
        database.clear();
        if (!Name(name))
            return false;
        if (!Punct('.'))
            return true;
        // What was read first turns out to be the database once a dot follows, and a second name
        // must then stand. For db.t this leaves `database` as db and `name` as t.
        database = std::move(name);
        return Name(name);
    }
    // An account: user [@ host], each a name or a literal.
    bool Account()
    {
        auto part = [&] {
            if (End() || (list[at].kind != TokenKind::Word && list[at].kind != TokenKind::QuotedName &&
                          list[at].kind != TokenKind::String))
                return false;
            ++at;
            return true;
        };
        if (!part())
            return false;
        // Without an @ the user part alone is enough; with one, a host part must follow.
        return !Punct('@') || part();
    }
    // ( name, ... )
    bool NameList()
    {
        if (!Punct('('))
            return false;
        // At least one name is needed, and each comma must be followed by another: "(a, b)"
        // passes, "()" and "(a,)" do not.
        for (std::string n;;) {
            if (!Name(n))
                return false;
            if (Punct(')'))
                return true;
            if (!Punct(','))
                return false;
        }
    }
};

// An unqualified name passes, a qualified one only with this database. Both are compared byte for
// byte, so a difference in letter case refuses the text.
bool qualifiedAs(TTokens &t, const std::string &database, const std::string &name)
{
    std::string db, n;
    return t.Qualified(db, n) && (db.empty() || db == database) && n == name;
}

} // namespace

// Reads the head in the order CREATE, modifiers, kind, name. A word the modifier loop does not
// know ends that loop and must then be the kind, so "CREATE OR REPLACE VIEW" is refused at OR.
bool MakesObject(const TKeptObject &k)
{
    TTokens t(k.text, k.sqlMode);
    if (!t.ok || !t.Word("CREATE"))
        return false;
    // What SHOW CREATE writes before the kind.
    for (;;) {
        if (t.Word("ALGORITHM")) {
            if (!t.Punct('=') || t.End())
                return false;
            // The value is one token and is stepped over whatever it is; the End() test before it
            // keeps the cursor inside the list.
            ++t.at;
        } else if (t.Word("DEFINER")) {
            // CURRENT_USER may stand alone or with an empty pair of parentheses: once the opening
            // one is taken, the closing one must follow. Anything else is read as an account.
            if (!t.Punct('=') || !(t.Word("CURRENT_USER") ? (!t.Punct('(') || t.Punct(')')) : t.Account()))
                return false;
        } else if (t.Word("SQL")) {
            if (!t.Word("SECURITY") || t.End())
                return false;
            // AGGREGATE has no value. The test itself steps over it, and the loop goes on to the
            // next modifier.
            ++t.at;
        } else if (!t.Word("AGGREGATE")) {
            break;
        }
    }
    // The recorded kind is compared first, so the cursor moves only for that kind. A step recorded
    // as VIEW whose text creates a PROCEDURE matches nothing and ends in the false below.
    for (const char *kind : {"TRIGGER", "VIEW", "PROCEDURE", "FUNCTION", "EVENT"})
        if (k.kind == kind && t.Word(kind)) {
            if (!qualifiedAs(t, k.database, k.name))
                return false;
            if (k.kind != "TRIGGER")
                return true;
            // A trigger's head goes on after its name: the time, exactly one event, then ON and
            // the table, which must be the recorded one.
            if (!t.Word("BEFORE") && !t.Word("AFTER"))
                return false;
            if (!t.Word("INSERT") && !t.Word("UPDATE") && !t.Word("DELETE"))
                return false;
            return t.Word("ON") && qualifiedAs(t, k.database, k.table);
        }
    return false;
}

bool GrantsOnObject(const TKeptObject &k, const std::string &grant)
{
    // GRANT privileges [(columns)], ... ON [PROCEDURE|FUNCTION] db.name TO account [WITH GRANT OPTION]
    TTokens t(grant, {});
    if (!t.ok || !t.Word("GRANT"))
        return false;
    bool any = false;
    // ON is tried before the token is taken as a privilege, as it is a plain word too. A privilege
    // of several words, such as SHOW VIEW, is taken word by word; column lists and commas are
    // stepped over between them.
    while (!t.Word("ON")) {
        if (t.End())
            return false;
        if (t.list[t.at].kind == TokenKind::Word) {
            ++t.at;
            any = true;
        } else if (!t.Punct(',') && !(t.list[t.at].text == "(" && t.NameList())) {
            return false;
        }
    }
    // "GRANT ON ..." names no privilege and is refused.
    if (!any)
        return false;
    const bool routine = k.kind == "PROCEDURE" || k.kind == "FUNCTION";
    // A routine's grant must say the routine's kind. Without that word the name is a table's or a
    // view's, so only a recorded VIEW may go on, and a PROCEDURE or FUNCTION here refuses it.
    if (routine ? !t.Word(k.kind) : (k.kind != "VIEW" || t.Word("PROCEDURE") || t.Word("FUNCTION")))
        return false;
    if (!routine)
        t.Word("TABLE");
    std::string db, name;
    // Unlike qualifiedAs, an unqualified name does not pass for a recorded database: `db` stays
    // empty and differs from it.
    if (!t.Qualified(db, name) || db != k.database || name != k.name || !t.Word("TO") || !t.Account())
        return false;
    if (t.Word("WITH") && !(t.Word("GRANT") && t.Word("OPTION")))
        return false;
    // Nothing may follow, so a second account after a comma or a second statement refuses the
    // grant.
    return t.End();
}

bool AddsKey(const TKeptObject &k, const std::string &text, const std::vector<std::string> &refers)
{
    // ALTER TABLE db.table ADD CONSTRAINT name FOREIGN KEY (columns)
    //     REFERENCES db.table (columns) [ON DELETE|UPDATE rule]...
    TTokens t(text, {});
    // `name` is used three times in turn: the altered table, the constraint, the table referred
    // to. The first two are compared with the record; of the last only the database is, and it
    // must be written out to be found in `refers`.
    std::string db, name;
    if (!t.ok || !t.Word("ALTER") || !t.Word("TABLE") || !t.Qualified(db, name) || db != k.database ||
        name != k.table || !t.Word("ADD") || !t.Word("CONSTRAINT") || !t.Name(name) || name != k.name ||
        !t.Word("FOREIGN") || !t.Word("KEY") || !t.NameList() || !t.Word("REFERENCES") || !t.Qualified(db, name) ||
        std::find(refers.begin(), refers.end(), db) == refers.end() || !t.NameList())
        return false;
    // Each turn takes one ON clause, so "ON DELETE CASCADE ON UPDATE SET NULL" takes two. SET and
    // NO each need their second word.
    while (t.Word("ON")) {
        if (!t.Word("DELETE") && !t.Word("UPDATE"))
            return false;
        const bool rule = t.Word("CASCADE") || t.Word("RESTRICT") || (t.Word("SET") && (t.Word("NULL") || t.Word("DEFAULT"))) ||
                          (t.Word("NO") && t.Word("ACTION"));
        if (!rule)
            return false;
    }
    return t.End();
}

std::string PlacedTriggerText(const std::string &text, const std::string &sqlMode, const std::string &keyword,
                              const std::string &neighbour)
{
    // After FOR EACH ROW, where the server takes FOLLOWS and PRECEDES.
    const bool backslash = [&] {
        std::string mode = sqlMode;
        for (char &c : mode)
            c = mysqlscan::AsciiUpper(c);
        return mode.find("NO_BACKSLASH_ESCAPES") == std::string::npos;
    }();
    // Blanks and comments between the words leave the count alone; another token resets it, but a
    // FOR starts it again at 1. "FOR EACH FOR EACH ROW" counts 1, 2, 1, 2, 3.
    int seen = 0; // FOR, EACH, ROW in turn
    for (size_t pos = 0;;) {
        const auto t = mysqlscan::NextToken(text, pos, {}, backslash);
        // A text without FOR EACH ROW comes back unchanged.
        if (t.kind == TokenKind::End)
            return text;
        pos = t.end;
        if (t.kind == TokenKind::Blank || t.kind == TokenKind::Comment)
            continue;
        const char *want = seen == 0 ? "FOR" : seen == 1 ? "EACH" : "ROW";
        if (mysqlscan::IsWord(text, t, want))
            ++seen;
        else
            seen = mysqlscan::IsWord(text, t, "FOR") ? 1 : 0;
        if (seen == 3) {
            // The name is put in backquotes with each backquote inside it doubled, so a`b becomes
            // `a``b`. The closing quote is added where the text is joined.
            std::string quoted = "`";
            for (char c : neighbour)
                quoted += c == '`' ? std::string("``") : std::string(1, c);
            // A FOLLOWS or PRECEDES the text has already gives way to this one.
            size_t rest = t.end;
            auto next = [&](size_t from) {
                auto n = mysqlscan::NextToken(text, from, {}, backslash);
                while (n.kind == TokenKind::Blank || n.kind == TokenKind::Comment)
                    n = mysqlscan::NextToken(text, n.end, {}, backslash);
                return n;
            };
            const auto order = next(rest);
            // The old clause is dropped only when a name follows it. With PRECEDES and t2, "FOR
            // EACH ROW FOLLOWS t1 SET ..." becomes "FOR EACH ROW PRECEDES `t2` SET ...".
            if (mysqlscan::IsWord(text, order, "FOLLOWS") || mysqlscan::IsWord(text, order, "PRECEDES")) {
                const auto name = next(order.end);
                if (name.kind == TokenKind::Word || name.kind == TokenKind::QuotedName)
                    rest = name.end;
            }
            return text.substr(0, t.end) + " " + keyword + " " + quoted + "`" + text.substr(rest);
        }
    }
}

bool LaterActsOn(const std::string &kind, const std::string &text, const std::string &database)
{
    // At most four digits, so std::stoi below can neither throw nor overflow: 9999 is the largest
    // number it gets.
    if (kind.empty() || !std::all_of(kind.begin(), kind.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        kind.size() > 4)
        return false;
    // Read both ways a session may take a backslash: the statements before it
    // may have set either.
    for (const bool escapes : {true, false})
        for (const auto &name : myrestore::HeadNames(std::stoi(kind), text, escapes))
            if (!name.database.empty() && name.database != database)
                return false;
    return true;
}

// Checks from the outside in: the run, the target, the run's two databases, then the steps in
// order. The first that fails is returned, and later checks rest on the earlier ones.
std::string JournalRefusal(const TRestoreMarkerInfo &journal, const std::string &fileRun)
{
    using myrestore::kAsidePrefix, myrestore::kScratchPrefix;
    if (!journal.refused.empty())
        return journal.refused;
    const std::string &run = journal.run;
    // The run becomes part of the database names below, so it may hold only letters and digits.
    const bool runOk = !run.empty() && std::all_of(run.begin(), run.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    if (!runOk || run != fileRun)
        return "run=" + run;
    const std::string &target = journal.database;
    if (target.empty() || target.starts_with("#vnt_"))
        return "database=" + target;
    // Both names are built anew from the run and the marker's own are only compared with them. An
    // empty field passes, and the steps are still held against the built names.
    const std::string scratch = std::string(kScratchPrefix) + run, aside = std::string(kAsidePrefix) + run;
    if (!journal.scratch.empty() && journal.scratch != scratch)
        return "scratch=" + journal.scratch;
    if (!journal.aside.empty() && journal.aside != aside)
        return "aside=" + journal.aside;
    // The recorded key may refer to any of the run's three databases, while the statement in
    // `forward` may refer to the target only.
    const std::vector<std::string> keyRefers{target, scratch, aside};
    for (size_t i = 0; i < journal.steps.size(); ++i) {
        const TJournalStep &s = journal.steps[i];
        const TKeptObject &k = s.object;
        const std::string line = "step=" + std::to_string(i) + " " + s.op;
        if (s.op == "aside" || s.op == "noreturn" || s.op == "failed" || s.op == "stop")
            continue;
        if (s.op == "witness") {
            if (k.database != target && k.database != scratch)
                return line + " " + k.database;
            continue;
        }
        if (s.op == "later") {
            // In this step `kind` holds the statement's number, not an object's kind, and
            // `forward` the statement itself. The refusal quotes its first 120 characters.
            if (k.database != target || !LaterActsOn(k.kind, s.forward, target))
                return line + " " + s.forward.substr(0, 120);
            continue;
        }
        if (s.op == "rename" || s.op == "back") {
            // The identities belong to the renames by position, so the two lists must be of one
            // length.
            if (s.identities.size() != s.renames.size())
                return line;
            // Out of the target into the aside database, out of the scratch
            // into the target; back the other way.
            for (const auto &r : s.renames) {
                // A rename is source database, source table, new database, new table. The table's
                // name must stay the same, only its database changes, and each op allows just its
                // own two directions.
                const bool forth = (r[0] == target && r[2] == aside) || (r[0] == scratch && r[2] == target);
                const bool backward = (r[0] == target && r[2] == scratch) || (r[0] == aside && r[2] == target);
                if (r[1] != r[3] || r[1].empty() || (s.op == "rename" ? !forth : !backward))
                    return line + " " + r[0] + "." + r[1] + " -> " + r[2] + "." + r[3];
            }
            continue;
        }
        if (s.op == "dropdb") {
            // The target is not among the databases a step may drop.
            if (k.database != scratch && k.database != aside)
                return line + " " + k.database;
            continue;
        }
        if (s.op == "keydrop" || s.op == "keyadd") {
            // The key's own table may stand in another database, since `k.database` is not held to
            // the target here; what ties the key to this run is that it refers to the target. Both
            // the recorded text and the forward statement must add this same key.
            if (k.kind != "FOREIGN KEY" || k.refers != target || !AddsKey(k, k.text, keyRefers) ||
                !AddsKey(k, s.forward, {target}))
                return line + " " + k.database + "." + k.table + " " + k.name;
            continue;
        }
        if (s.op == "make" || s.op == "unmake") {
            // Only ever dropped by its name where it stands as marked.
            const bool kindOk = k.kind == "VIEW" || k.kind == "PROCEDURE" || k.kind == "FUNCTION" ||
                                (k.kind == "TRIGGER" && !k.table.empty());
            if (k.database != target || k.name.empty() || !kindOk)
                return line + " " + k.kind + " " + k.database + "." + k.name;
            continue;
        }
        if (s.op == "dbopts" || s.op == "dbback") {
            // Put back as two words of the server's own names.
            auto word = [](const std::string &w) {
                return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
                });
            };
            if (k.database != target || !word(k.charset) || !word(k.collation))
                return line + " " + k.charset + " " + k.collation;
            continue;
        }
        if (s.op == "drop" || s.op == "remake" || s.op == "grant") {
            // The recorded text must make the named object, and each grant kept with it must be on
            // that object. One grant that fails refuses the whole journal.
            if (k.database != target || !MakesObject(k))
                return line + " " + k.kind + " " + k.database + "." + k.name;
            for (const auto &g : k.grants)
                if (!GrantsOnObject(k, g))
                    return line + " " + g;
            continue;
        }
        // An op not known here is refused, so a new kind of step needs its own check above before
        // a journal holding it can pass.
        return line;
    }
    return {};
}

} // namespace vnt::mybackup
