/*
 * Finds the object names in one statement of a known kind and files them into the analyser's
 * lists: created, dropped or renamed objects and column lists in Names, the tables worked on in
 * Tables, and old names, file data and WHERE text in OldNames. Analyse clears the lists and picks
 * a walk by kind, with its skip words and stop characters. Most kinds share nameAnalysis; renames,
 * triggers, INSERT, LOAD and UNLOAD have walks of their own. The walks read tokens through
 * NextToken, largely by way of Cursor. A true result means the names that kind needs were found.
 */
#include "engines/informix/parser/VNTIfxParser.h"

#include "core/VNTTools.h"
#include "engines/informix/parser/VNTIfxScan.h"

#include <initializer_list>

namespace vnt {

using namespace ifxscan;

namespace {

// Stop characters of the name readers.
constexpr std::string_view kStopA = "\t\n\r -/;{";
// The "(" ends a routine name at its parameter list: "p(a INT)" gives p.
constexpr std::string_view kStopB = "\t\n\r -/;{(*";
// Blank, tab and "(" are not stops here, so a dropped routine keeps its signature: "f (INT, INT);"
// gives "f (INT, INT)".
constexpr std::string_view kStopC = "\n\r-/;{";
constexpr std::string_view kStopD = "\t\n\r #*-/;";
constexpr std::string_view kStopE = "\t\n\r -/{";
// Like kStopA with "(" added, for a column list that follows the name without a blank, as in "t(a
// INT)".
constexpr std::string_view kStopTable = "\t\n\r -/;{(";
constexpr std::string_view kStopTrigger = "\t\n\r *-/;{";

// A cursor over one statement with the scanning rules of the analyses.
class Cursor {
public:
    // Keeps a view, not a copy: the text must outlive the cursor.
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    std::size_t Pos() const { return m_pos; }
    // Has no bounds check of its own. The callers step while not at the end, because substr in
    // Rest and Name throws once the position is beyond the text size.
    void Step() { ++m_pos; }
    std::string_view Rest() const { return m_text.substr(m_pos); }

    // Skips blanks, line breaks, comments and hints.
    void SkipSpace()
    {
        // An unclosed comment reaches to the end of the text, so the cursor then stands at the
        // end.
        while (!AtEnd()) {
            const Token t = NextToken(m_text, m_pos);
            if (!t.IsSpace() && t.kind != TokenKind::Hint && t.kind != TokenKind::Directive)
                return;
            m_pos = t.end;
        }
    }

    // The keyword at the cursor, as a whole word; the cursor moves past it.
    bool Keyword(std::string_view keyword)
    {
        // IsAt has matched the whole token, so the keyword's length is also the token's length.
        // Keywords must be given in upper case, since IsKeyword folds just the word from the text.
        if (!IsAt(keyword))
            return false;
        m_pos += keyword.size();
        return true;
    }
    bool IsAt(std::string_view keyword) const
    {
        const Token t = NextToken(m_text, m_pos);
        return t.kind == TokenKind::Word && IsKeyword(t.Text(m_text), keyword);
    }
    bool AnyKeyword(std::initializer_list<std::string_view> keywords)
    {
        // Tries the keywords in the given order and consumes at most one; callers loop to pass
        // several.
        for (auto k : keywords)
            if (Keyword(k))
                return true;
        return false;
    }

    // A name up to a stop character; inside double quotes stop characters are
    // part of the name. Trailing blanks are dropped.
    std::string Name(std::string_view stops)
    {
        // The cursor is left on the stop character. When it already stands on one, the result is
        // empty and the cursor has not moved, which callers treat as "no name here". The quotes
        // stay in the result, and a doubled quote flips the flag twice, so the name goes on: "a""b
        // c" in double quotes is read whole.
        const std::size_t from = m_pos;
        bool quoted = false;
        while (!AtEnd()) {
            const char c = m_text[m_pos];
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && stops.find(c) != std::string_view::npos)
                break;
            ++m_pos;
        }
        return TrimRightEx(std::string(m_text.substr(from, m_pos - from)));
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Splits "database@server:owner.name" into the owner and the name for the name
// list; the database part is not an owner.
void addQualified(TAnalyser &a, const std::string &name)
{
    // Cuts everything up to the first colon outside quotes: stores@srv:joe.orders goes to AddName
    // as joe.orders. Without such a colon the name is passed on whole.
    std::string n = name;
    bool quoted = false;
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (n[i] == '"' || n[i] == '\'')
            quoted = !quoted;
        else if (n[i] == ':' && !quoted) {
            n = n.substr(i + 1);
            break;
        }
    }
    a.AddName(n, a.Names);
}

// Steps over the keywords wherever they stand and reads the first other word as
// the name. `until` ends the walk without a name.
bool nameAnalysis(TAnalyser &a, std::string_view text, std::initializer_list<std::string_view> skip,
                  std::string_view stops, std::initializer_list<std::string_view> until = {})
{
    // Each pass either consumes a skip word or returns, so the loop ends. A quoted name is no Word
    // token and cannot be taken for a skip word: CREATE TABLE "TABLE" still yields a name.
    Cursor c(text);
    for (;;) {
        c.SkipSpace();
        if (c.AtEnd())
            return false;
        // Checked before the name is read; otherwise CREATE PROCEDURE FROM 'file' would report
        // FROM as the procedure's name.
        for (auto u : until)
            if (c.IsAt(u))
                return false;
        if (c.AnyKeyword(skip))
            continue;
        const std::string name = c.Name(stops);
        if (name.empty())
            return false;
        addQualified(a, name);
        return true;
    }
}

// Cuts a view or table name where the word AS (or OF TYPE) begins after it.
bool renameAnalysis(TAnalyser &a, std::string_view text, std::string_view object, std::string_view oldStops)
{
    // Expects RENAME, the object word, the old name, TO and the new name in this order and returns
    // false at the first mismatch. Both names are filed at the very end, so a failed walk adds
    // nothing to the lists.
    Cursor c(text);
    c.SkipSpace();
    if (!c.Keyword("RENAME"))
        return false;
    c.SkipSpace();
    if (!c.Keyword(object))
        return false;
    c.SkipSpace();
    const std::string oldName = c.Name(oldStops);
    c.SkipSpace();
    if (!c.Keyword("TO"))
        return false;
    c.SkipSpace();
    const std::string newName = c.Name(kStopA);
    if (newName.empty())
        return false;
    // The old name is handed over as read, while the new one first loses its database part in
    // addQualified.
    a.AddName(oldName, a.OldNames);
    addQualified(a, newName);
    return true;
}

// Works in two phases: first the trigger's name, then the table after ON. CREATE TRIGGER t1 UPDATE
// OF a, b ON orders files t1 in Names and orders in Tables; the columns a and b are passed over.
bool triggerAnalysis(TAnalyser &a, std::string_view text)
{
    Cursor c(text);
    bool nameKnown = false;
    for (;;) {
        c.SkipSpace();
        // A text that ends before ON still counts as analysed if the trigger's name was read;
        // Tables is then empty.
        if (c.AtEnd())
            return !a.Names.Empty();
        if (!nameKnown) {
            if (c.AnyKeyword({"CREATE", "TRIGGER", "INSERT", "UPDATE", "DELETE", "SELECT"}))
                continue;
            const std::string name = c.Name(kStopTrigger);
            if (name.empty())
                return false;
            addQualified(a, name);
            nameKnown = true;
            continue;
        }
        // OF is consumed together with INSTEAD so that it does not open the column list below.
        if (c.Keyword("INSTEAD")) {
            c.SkipSpace();
            c.Keyword("OF");
            continue;
        }
        if (c.Keyword("OF")) {
            // the column list up to ON
            while (!c.AtEnd() && !c.IsAt("ON")) {
                // Remembered so that a pass which consumes nothing can be detected; without the
                // forced step at the end the loop would never finish on such a character.
                const std::size_t before = c.Pos();
                c.SkipSpace();
                // Asked again because the loop condition was tested before the blanks were
                // skipped; without this ON would be read as a column name.
                if (c.IsAt("ON"))
                    break;
                c.Name(kStopA);
                c.SkipSpace();
                if (c.Peek() == ',')
                    c.Step();
                // A stop character that is no name ("-", "/", ";") is stepped over.
                if (c.Pos() == before)
                    c.Step();
            }
            continue;
        }
        if (c.Keyword("ON")) {
            c.SkipSpace();
            // The walk returns after this table, so an ON or OF inside the trigger's action is not
            // looked at.
            const std::string table = c.Name(std::string_view("\t\n\r -/;{,("));
            if (!table.empty())
                a.AddName(table, a.Tables);
            return !a.Names.Empty();
        }
        if (c.AnyKeyword({"INSERT", "UPDATE", "DELETE", "SELECT"}))
            continue;
        c.Step();
    }
}

// Cuts the list at each comma, trims the pieces and drops empty ones: " a , ,b" gives a and b.
// Each name gets an empty qualifier at the same time, so that Names and Qualifiers stay parallel.
void splitNames(TAnalyser &a, std::string_view list)
{
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        const std::string piece = TrimEx(std::string(list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
        if (!piece.empty())
            a.Names.Add(piece), a.Qualifiers.Add("");
        if (comma == std::string_view::npos)
            return;
        from = comma + 1;
    }
}

// Takes the text between INTO and the next "(", SELECT, VALUES or EXECUTE as the table. INSERT
// INTO t (a, b) VALUES (1, 2) gives table t and names a and b; INSERT INTO t VALUES (1, 2) gives
// the table alone, which is enough for a true result.
bool insertAnalysis(TAnalyser &a, std::string_view text)
{
    Cursor c(text);
    std::size_t tableFrom = std::string_view::npos;
    std::string table;
    bool tableKnown = false;
    while (!c.AtEnd()) {
        const Token t = NextToken(text, c.Pos());
        if (t.IsSpace() || t.kind == TokenKind::Hint) {
            c.SkipSpace();
            continue;
        }
        if (t.kind == TokenKind::Word) {
            const std::string_view w = t.Text(text);
            // Just the first INTO counts, as tableFrom is set from then on.
            if (tableFrom == std::string_view::npos && IsKeyword(w, "INTO")) {
                tableFrom = t.end;
            } else if (IsKeyword(w, "SELECT") || IsKeyword(w, "VALUES") || IsKeyword(w, "EXECUTE")) {
                if (!tableKnown && tableFrom != std::string_view::npos) {
                    table = std::string(text.substr(tableFrom, t.begin - tableFrom));
                    tableKnown = true;
                }
                break;
            } else if (IsKeyword(w, "AT") || IsKeyword(w, "TABLE")) {
                break;
            }
            while (c.Pos() < t.end)
                c.Step();
            continue;
        }
        if (t.IsPunct(text, '(') && !tableKnown && tableFrom != std::string_view::npos) {
            table = std::string(text.substr(tableFrom, t.begin - tableFrom));
            tableKnown = true;
            // When the closing parenthesis is missing, the list runs to the end of the text.
            const std::size_t close = text.find(')', t.end);
            splitNames(a, text.substr(t.end, close == std::string_view::npos ? std::string_view::npos : close - t.end));
            break;
        }
        while (c.Pos() < t.end)
            c.Step();
    }
    // Reached without a column list or a source keyword, as in "INSERT INTO t": the rest of the
    // text is the table.
    if (!tableKnown && tableFrom != std::string_view::npos)
        table = std::string(text.substr(tableFrom));
    table = TrimEx(table);
    if (!table.empty())
        a.AddName(table, a.Tables);
    return !a.Tables.Empty();
}

// SELECT opens the column list, FROM closes it and supplies a table, and WHERE ends the walk.
// SELECT a, b FROM t WHERE a = 1 gives names a and b, table t and "a = 1" in OldNames. Both a name
// and a table are needed for true.
bool selectAnalysis(TAnalyser &a, std::string_view text)
{
    std::size_t listFrom = std::string_view::npos;
    for (std::size_t pos = 0;;) {
        const Token t = NextToken(text, pos);
        if (t.kind == TokenKind::End)
            break;
        pos = t.end;
        if (t.kind != TokenKind::Word)
            continue;
        const std::string_view w = t.Text(text);
        if (IsKeyword(w, "SELECT") && listFrom == std::string_view::npos) {
            listFrom = t.end;
        } else if (IsKeyword(w, "FROM")) {
            if (listFrom != std::string_view::npos)
                splitNames(a, text.substr(listFrom, t.begin - listFrom));
            // Reset so that a later SELECT, as after UNION, can open a list of its own.
            listFrom = std::string_view::npos;
            Cursor c(text.substr(t.end));
            c.SkipSpace();
            const std::string table = c.Name(kStopA);
            if (!table.empty())
                a.AddName(TrimEx(table), a.Tables);
            // The cursor counts from the end of FROM, hence the sum. Scanning resumes behind the
            // table name, so that name is not compared with the keywords.
            pos = t.end + c.Pos();
        } else if (IsKeyword(w, "WHERE")) {
            // In an UNLOAD this becomes the third entry of OldNames, behind the file and the
            // delimiter.
            a.OldNames.Add(TrimEx(std::string(text.substr(t.end))));
            break;
        }
    }
    return !a.Names.Empty() && !a.Tables.Empty();
}

// LOAD FROM 'file' [DELIMITER 'c'] INSERT ... and UNLOAD TO 'file' [DELIMITER 'c'] SELECT ...
bool fileAnalysis(TAnalyser &a, std::string_view text, bool load)
{
    // The delimiter stays "|" when the statement names none.
    std::string file, delimiter = "|";
    int quotedSeen = 0;
    for (std::size_t pos = 0;;) {
        const Token t = NextToken(text, pos);
        if (t.kind == TokenKind::End)
            return false;
        pos = t.end;
        if (t.kind == TokenKind::SingleQuoted || t.kind == TokenKind::DoubleQuoted) {
            if (t.open)
                return false;
            const std::string value = Unquote(std::string(t.Text(text)));
            // The first literal is the file and a later one before INSERT or SELECT is the
            // delimiter. Literals inside the statement itself are not reached, because the
            // function returns at its first keyword.
            if (quotedSeen++ == 0)
                file = value;
            else
                delimiter = value;
            continue;
        }
        if (t.kind != TokenKind::Word || !IsKeyword(t.Text(text), load ? "INSERT" : "SELECT"))
            continue;
        // The order matters to readers of the list: file first, then delimiter. Both must go in
        // before selectAnalysis can append its WHERE text.
        a.OldNames.Add(file);
        a.AddName(delimiter, a.OldNames);
        const bool ok = load ? insertAnalysis(a, text.substr(t.begin)) : selectAnalysis(a, text.substr(t.begin));
        return ok && a.OldNames.Count() >= 2;
    }
}

} // namespace

// Returns false for a kind without a case. False does not promise empty lists: a LOAD whose INSERT
// has no table has already filed its file and delimiter.
bool TIfxAnalyser::Analyse(std::string_view text, int stmtKind)
{
    Clear();
    StmtKind = stmtKind;
    try {
        switch (stmtKind) {
        case ifxkind::CreateDatabase:
            return nameAnalysis(*this, text, {"CREATE", "DATABASE"}, kStopA);
        case ifxkind::DropDatabase:
            return nameAnalysis(*this, text, {"DROP", "DATABASE"}, kStopD);
        case ifxkind::Database:
            return nameAnalysis(*this, text, {"DATABASE"}, kStopA);
        case ifxkind::CreateFunction:
        case ifxkind::CreateProcedure:
            // One skip list serves both kinds, since the parser reports a CREATE PROCEDURE with
            // RETURNING as CreateFunction and a CREATE ROUTINE as CreateProcedure.
            return nameAnalysis(*this, text, {"CREATE", "DBA", "FUNCTION", "PROCEDURE", "ROUTINE"}, kStopB, {"FROM"});
        case ifxkind::DropFunction:
            return nameAnalysis(*this, text, {"DROP", "FUNCTION", "PROCEDURE", "SPECIFIC"}, kStopC);
        case ifxkind::DropProcedure:
            // ROUTINE is skipped here because the parser gives DROP ROUTINE the kind
            // DropProcedure.
            return nameAnalysis(*this, text, {"DROP", "FUNCTION", "PROCEDURE", "ROUTINE", "SPECIFIC"}, kStopC);
        case ifxkind::CreateSequence:
            return nameAnalysis(*this, text, {"CREATE", "SEQUENCE"}, kStopA);
        case ifxkind::DropSequence:
            return nameAnalysis(*this, text, {"DROP", "SEQUENCE"}, kStopA);
        case ifxkind::CreateSynonym:
            return nameAnalysis(*this, text, {"CREATE", "PUBLIC", "PRIVATE", "SYNONYM"}, kStopA);
        case ifxkind::DropSynonym:
            return nameAnalysis(*this, text, {"DROP", "SYNONYM", "TABLE"}, kStopA);
        case ifxkind::CreateTable:
            return nameAnalysis(*this, text, {"CREATE", "STANDARD", "RAW", "STATIC", "OPERATIONAL", "SCRATCH",
                                              "EXTERNAL", "TEMP", "TABLE"}, kStopTable);
        case ifxkind::DropTable:
            return nameAnalysis(*this, text, {"DROP", "SYNONYM", "TABLE"}, kStopA);
        case ifxkind::DropTrigger:
            return nameAnalysis(*this, text, {"DROP", "TRIGGER"}, kStopA);
        case ifxkind::CreateView:
            return nameAnalysis(*this, text, {"CREATE", "VIEW"}, kStopTable);
        case ifxkind::DropView:
            return nameAnalysis(*this, text, {"DROP", "VIEW"}, kStopA);
        case ifxkind::RenameDatabase:
            return renameAnalysis(*this, text, "DATABASE", kStopA);
        case ifxkind::RenameSequence:
            return renameAnalysis(*this, text, "SEQUENCE", kStopE);
        case ifxkind::RenameTable:
            return renameAnalysis(*this, text, "TABLE", kStopE);
        case ifxkind::CreateTrigger:
            return triggerAnalysis(*this, text);
        case ifxkind::Insert:
            return insertAnalysis(*this, text);
        case ifxkind::Load:
            return fileAnalysis(*this, text, true);
        case ifxkind::Unload:
            return fileAnalysis(*this, text, false);
        default:
            return false;
        }
    } catch (...) {
        // An exception counts as "not analysed" and does not reach the caller; names filed before
        // it remain in the lists.
        return false;
    }
}

} // namespace vnt
