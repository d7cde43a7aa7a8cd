/*
 * Gives a single statement its kind number and cuts a script into statements with their positions
 * and line counts. Parse hands the text to classify, which walks the words from keywordWords,
 * remembers the first verb and lets the following object word or WHERE settle the kind through
 * kObjects. ParseScript leaves the cutting to ifxsplit::Split and turns the resulting offsets into
 * lines. Both entry points clear earlier results first and turn an exception into a false result.
 */
#include "engines/informix/parser/VNTIfxParser.h"

#include "engines/informix/parser/VNTIfxScan.h"

#include <vector>

namespace vnt {

using namespace ifxscan;

namespace {

// The keywords the classification looks at, in the order they are compared.
struct Verbs {
    // At most one flag is ever set: classify sets one just while Any() is false, so the first verb
    // of a statement wins and later ones are ignored.
    bool create = false, alter = false, drop = false, rename = false, execute = false, start = false,
         stop = false, lock = false, unlock = false, set = false, del = false, upd = false;
    bool Any() const { return create || alter || drop || rename || execute || start || stop || lock || unlock || set || del || upd; }
    bool OnlyUpdate() const { return upd && !(create || alter || drop || rename || execute || start || stop || lock || unlock || set || del); }
};

// One object word with its kind per verb (0: not after that verb).
struct ObjectWord {
    // The table rows are filled by position, so the order of these fields must match the columns
    // of kObjects.
    const char *word;
    int create, drop, alter, rename, execute, lock, unlock, start, stop;
};

// A 0 makes classify go on to the next word; -1 marks CREATE PROCEDURE, whose kind depends on the
// text that follows. ROUTINE shares the procedure kinds. A new row needs a number in the column of
// each verb the word may follow.
constexpr ObjectWord kObjects[] = {
    {"ACCESS_METHOD", ifxkind::CreateAccessMethod, ifxkind::DropAccessMethod, ifxkind::AlterAccessMethod, 0, 0, 0, 0, 0, 0},
    {"AGGREGATE", ifxkind::CreateAggregate, ifxkind::DropAggregate, 0, 0, 0, 0, 0, 0, 0},
    {"CAST", ifxkind::CreateCast, 0, 0, 0, 0, 0, 0, 0, 0},
    {"COLUMN", 0, 0, 0, ifxkind::RenameColumn, 0, 0, 0, 0, 0},
    {"DATABASE", ifxkind::CreateDatabase, ifxkind::DropDatabase, 0, ifxkind::RenameDatabase, 0, 0, 0, 0, 0},
    {"DUPLICATE", ifxkind::CreateDuplicate, ifxkind::DropDuplicate, 0, 0, 0, 0, 0, 0, 0},
    {"FRAGMENT", 0, 0, ifxkind::AlterFragment, 0, 0, 0, 0, 0, 0},
    {"FUNCTION", ifxkind::CreateFunction, ifxkind::DropFunction, ifxkind::AlterFunction, 0, ifxkind::ExecuteFunction, 0, 0, 0, 0},
    {"INDEX", ifxkind::CreateIndex, ifxkind::DropIndex, ifxkind::AlterIndex, ifxkind::RenameIndex, 0, 0, 0, 0, 0},
    {"OPCLASS", ifxkind::CreateOpclass, ifxkind::DropOpclass, 0, 0, 0, 0, 0, 0, 0},
    {"PROCEDURE", -1, ifxkind::DropProcedure, ifxkind::AlterProcedure, 0, ifxkind::ExecuteProcedure, 0, 0, 0, 0},
    {"ROLE", ifxkind::CreateRole, ifxkind::DropRole, 0, 0, 0, 0, 0, 0, 0},
    {"ROUTINE", ifxkind::CreateProcedure, ifxkind::DropProcedure, ifxkind::AlterProcedure, 0, 0, 0, 0, 0, 0},
    {"SEQUENCE", ifxkind::CreateSequence, ifxkind::DropSequence, ifxkind::AlterSequence, ifxkind::RenameSequence, 0, 0, 0, 0, 0},
    {"SYNONYM", ifxkind::CreateSynonym, ifxkind::DropSynonym, 0, 0, 0, 0, 0, 0, 0},
    {"TABLE", ifxkind::CreateTable, ifxkind::DropTable, ifxkind::AlterTable, ifxkind::RenameTable, 0, ifxkind::LockTable, ifxkind::UnlockTable, 0, 0},
    {"TRIGGER", ifxkind::CreateTrigger, ifxkind::DropTrigger, 0, 0, 0, 0, 0, 0, 0},
    {"TYPE", ifxkind::CreateType, ifxkind::DropType, 0, 0, 0, 0, 0, 0, 0},
    {"VIEW", ifxkind::CreateView, ifxkind::DropView, 0, 0, 0, 0, 0, 0, 0},
    {"VIOLATIONS", 0, 0, 0, 0, 0, 0, 0, ifxkind::StartViolations, ifxkind::StopViolations},
};

// The kind of an object word after the verbs set; LOCK and UNLOCK come first.
int objectKind(const ObjectWord &o, const Verbs &v)
{
    // The -1 of CREATE PROCEDURE also passes the test for nonzero and is resolved by the caller.
    const std::pair<bool, int> order[] = {{v.lock, o.lock},       {v.unlock, o.unlock}, {v.create, o.create},
                                          {v.drop, o.drop},       {v.rename, o.rename}, {v.alter, o.alter},
                                          {v.execute, o.execute}, {v.start, o.start},   {v.stop, o.stop}};
    for (const auto &[set, kind] : order)
        if (set && kind != 0)
            return kind;
    return 0;
}

// The words of a statement that can be keywords: outside strings, comments,
// directives and hints, and not a part of a qualified name (after ".", ":" or "@").
struct WordToken {
    std::string_view word;
    std::size_t end;
};

// Collects the words from offset `from` on; with stopAtSemicolon the walk ends at the first ";"
// outside strings and comments. The words are views into the text, which must outlive the result.
std::vector<WordToken> keywordWords(std::string_view text, std::size_t from, bool stopAtSemicolon)
{
    std::vector<WordToken> words;
    char previous = '\0';
    for (std::size_t pos = from;;) {
        const Token t = NextToken(text, pos);
        if (t.kind == TokenKind::End)
            break;
        pos = t.end;
        if (t.kind == TokenKind::Word) {
            // A word after one of these characters belongs to a qualified name: in "DROP VIEW
            // joe.table" the last word is dropped and cannot be taken for the object word TABLE.
            if (previous != '.' && previous != ':' && previous != '@')
                words.push_back({t.Text(text), t.end});
        } else if (stopAtSemicolon && t.IsPunct(text, ';')) {
            break;
        }
        // Spaces leave the last character standing, so "joe . table" is recognised as qualified
        // too.
        if (!t.IsSpace())
            previous = text[t.end - 1];
    }
    return words;
}

// CREATE PROCEDURE with RETURNING or RETURNS before the next ";" is a function.
int createProcedureKind(std::string_view text, std::size_t from)
{
    // `from` lies just behind the word PROCEDURE. CREATE PROCEDURE p(a INT) RETURNING INT; gives
    // 4, the same without RETURNING gives 7. A RETURNING after the first ";" belongs to the body
    // and does not count.
    for (const auto &w : keywordWords(text, from, true))
        if (IsKeyword(w.word, "RETURNING") || IsKeyword(w.word, "RETURNS"))
            return ifxkind::CreateFunction;
    return ifxkind::CreateProcedure;
}

// Goes through the words in text order and returns as soon as the kind is certain. `kind` holds
// the provisional answer for SET, DELETE and UPDATE, which stands if no later word refines it.
// DELETE FROM t starts as DeleteAll (30) and stays so; DELETE FROM t WHERE a = 1 becomes
// DeleteWhere (29) at WHERE. A result of 0 means unknown.
int classify(std::string_view text)
{
    Verbs v;
    int kind = 0;
    const auto words = keywordWords(text, 0, false);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i].word;
        if (!v.Any()) {
            bool *verb = IsKeyword(w, "CREATE")    ? &v.create
                         : IsKeyword(w, "ALTER")   ? &v.alter
                         : IsKeyword(w, "DROP")    ? &v.drop
                         : IsKeyword(w, "RENAME")  ? &v.rename
                         : IsKeyword(w, "EXECUTE") ? &v.execute
                         : IsKeyword(w, "START")   ? &v.start
                         : IsKeyword(w, "STOP")    ? &v.stop
                                                   : nullptr;
            if (verb) {
                *verb = true;
                continue;
            }
        }
        // Must come before the object table: otherwise ROW would be passed over and the TYPE
        // behind it would give CreateType or DropType.
        if (IsKeyword(w, "ROW") && i + 1 < words.size() && IsKeyword(words[i + 1].word, "TYPE")) {
            if (v.create)
                return ifxkind::CreateRowType;
            if (v.drop)
                return ifxkind::DropRowType;
        }
        if (IsKeyword(w, "STATISTICS") && v.OnlyUpdate())
            return ifxkind::UpdateStatistics;
        // The position in the statement decides, not the row order: ALTER FRAGMENT ON TABLE t
        // returns AlterFragment at FRAGMENT, before TABLE is seen.
        for (const auto &o : kObjects) {
            if (!IsKeyword(w, o.word))
                continue;
            const int k = objectKind(o, v);
            if (k == -1)
                return createProcedureKind(text, words[i].end);
            if (k != 0)
                return k;
        }
        // These words count while no verb has been seen. Returning at once keeps later words out:
        // GRANT SELECT ON t is a Grant, and INSERT INTO t SELECT ... is an Insert.
        if (!v.Any()) {
            if (IsKeyword(w, "REVOKE"))
                return ifxkind::Revoke;
            if (IsKeyword(w, "GRANT"))
                return ifxkind::Grant;
            if (IsKeyword(w, "BEGIN"))
                return ifxkind::Begin;
            if (IsKeyword(w, "COMMIT"))
                return ifxkind::Commit;
            if (IsKeyword(w, "ROLLBACK"))
                return ifxkind::Rollback;
            // LOCK sets no provisional kind, so without a following TABLE the result stays 0; the
            // same holds for UNLOCK.
            if (IsKeyword(w, "LOCK")) {
                v.lock = true;
                continue;
            }
            if (IsKeyword(w, "UNLOCK")) {
                v.unlock = true;
                continue;
            }
            if (IsKeyword(w, "SET")) {
                v.set = true;
                kind = ifxkind::Set;
                continue;
            }
            if (IsKeyword(w, "DELETE")) {
                v.del = true;
                kind = ifxkind::DeleteAll;
                continue;
            }
            if (IsKeyword(w, "INSERT"))
                return ifxkind::Insert;
            if (IsKeyword(w, "SELECT"))
                return ifxkind::Select;
            if (IsKeyword(w, "UPDATE")) {
                v.upd = true;
                kind = ifxkind::UpdateAll;
                continue;
            }
        }
        // Turns the provisional kind of a DELETE or UPDATE into its WHERE form.
        if (IsKeyword(w, "WHERE") && (v.del || v.upd) && (kind == ifxkind::DeleteAll || kind == ifxkind::UpdateAll))
            return v.upd ? ifxkind::UpdateWhere : ifxkind::DeleteWhere;
        if (!v.Any()) {
            // TRUNCATE shares the kind of a DELETE without WHERE.
            if (IsKeyword(w, "TRUNCATE"))
                return ifxkind::DeleteAll;
            // Returns before the INSERT of the statement is reached, which would otherwise decide
            // the kind; UNLOAD and its SELECT work the same way.
            if (IsKeyword(w, "LOAD"))
                return ifxkind::Load;
            if (IsKeyword(w, "UNLOAD"))
                return ifxkind::Unload;
        }
    }
    return kind;
}

} // namespace

// Returns false exactly when the kind is 0, which includes an empty text and an exception in
// classify.
bool TIfxParser::Parse(std::string_view text)
{
    Clear();
    try {
        StmtKind = classify(text);
    } catch (...) {
        StmtKind = 0;
    }
    return StmtKind != 0;
}

} // namespace vnt

#include "engines/informix/parser/VNTIfxSplit.h"

namespace vnt {

// Collects, in ascending order, the offsets of the line break characters inside quoted literals,
// including an unclosed one. CR and LF count separately: for 'a\r\nb' the offsets are 2 and 3.
// Breaks in comments or between tokens are left out.
bool TIfxScriptParser::DataLineEnds(std::string_view text, std::vector<std::size_t> &ends) const
{
    // Informix knows no backslash escape: a literal ends at its quote whatever stands before it.
    ends.clear();
    for (std::size_t pos = 0;;) {
        const ifxscan::Token t = ifxscan::NextToken(text, pos);
        if (t.kind == ifxscan::TokenKind::End)
            break;
        if (t.kind == ifxscan::TokenKind::SingleQuoted || t.kind == ifxscan::TokenKind::DoubleQuoted)
            for (std::size_t i = t.begin; i < t.end; ++i)
                if (text[i] == '\r' || text[i] == '\n')
                    ends.push_back(i);
        pos = t.end;
    }
    return true;
}

bool TIfxScriptParser::ParseScript(std::string_view text, std::intptr_t, TVNTProgressEvent progress,
                                   std::intptr_t tag)
{
    Clear();
    ifxsplit::Progress pg;
    if (progress)
        pg = [&](int percent) {
            // Starts as false on each call, so a callback that leaves it alone lets the split go
            // on; setting it makes the wrapper return false.
            bool cancel = false;
            progress(cancel, tag, percent);
            return !cancel;
        };
    ifxsplit::Result r;
    try {
        r = ifxsplit::Split(text, pg);
    } catch (...) {
        // The assignment did not take place, so no statements are added, and the result is
        // reported as incomplete.
        r.complete = false;
    }
    // A script without ";" is one statement of one line, whatever it spans.
    const bool whole = r.statements.size() == 1 && text.find(';') == std::string_view::npos;
    for (const auto &s : r.statements) {
        const int first = DoPosToLine(static_cast<int>(s.offset));
        // The statement's bytes as written: its line breaks reach the server unchanged.
        AddStatement(s.text, static_cast<int>(s.offset), first,
                     whole ? 1 : DoPosToLine(static_cast<int>(s.endOffset)) - first + 1);
    }
    // Statements completed before this offset have already been added and remain available
    // although the function returns false.
    if (!r.complete)
        ErrorOffset = static_cast<int>(r.pendingOffset);
    if (progress) {
        bool cancel = false;
        // Sent for an incomplete script as well; a cancel request at this point has no effect.
        progress(cancel, tag, 100);
    }
    return r.complete;
}

} // namespace vnt
