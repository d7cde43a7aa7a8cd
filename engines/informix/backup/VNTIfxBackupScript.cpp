/*
 * Turns the text of a backup script into a list of entries, and writes and checks the comment
 * lines that tell whether the script is whole. TReader::Run goes through the text token by token:
 * brace text goes to Directive, line comments to ReadEndMark and ReadFileCheck, and the rest is
 * cut into statements that Classify sorts. A DROP and a table's brace line come before their
 * CREATE, so both wait in members until it is read. The functions after the reader work on single
 * statements or on the finished entries, to fill the lists shown and to match a choice back to its
 * entries.
 */
#include "engines/informix/backup/VNTIfxBackupScript.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/informix/VNTInformix.h"
#include "engines/informix/backup/VNTIfxBackupFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vnt::ifxbackup {

namespace {

// ---------------------------------------------------------------------------
// Stage 1: tokens

enum class TTok { Space, LineComment, Brace, String, Word, Punct, Broken };

struct TToken {
    TTok kind = TTok::Space;
    // Half-open range of offsets into the script text; the token holds no copy.
    std::size_t begin = 0, end = 0;
};

bool IsWordChar(char c)
{
    // The cast keeps isalnum within its defined range. Bytes from 0x80 up count as word
    // characters, so a name in UTF-8 stays one token.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// One token at `pos` (< text.size()). An unclosed string or brace comment is a
// Broken token running to the end of the text.
TToken NextToken(std::string_view text, std::size_t pos)
{
    const std::size_t n = text.size();
    const char c = text[pos];
    // Starts as a one-character Punct, and each branch below only moves the end forward, so a
    // caller that continues at `end` always gets on.
    TToken t{TTok::Punct, pos, pos + 1};
    if (IsBlank(c)) {
        t.kind = TTok::Space;
        while (t.end < n && IsBlank(text[t.end]))
            ++t.end;
    } else if (c == '-' && pos + 1 < n && text[pos + 1] == '-') {
        t.kind = TTok::LineComment;
        // The line feed is left to the next token, a Space, which is why a comment's text may
        // still end in a carriage return.
        const auto lf = text.find('\n', pos);
        t.end = lf == std::string_view::npos ? n : lf;
    } else if (c == '{') {
        // Brace comments do not nest: the first closing brace ends the token.
        const auto close = text.find('}', pos);
        t.kind = close == std::string_view::npos ? TTok::Broken : TTok::Brace;
        t.end = close == std::string_view::npos ? n : close + 1;
    } else if (c == '\'' || c == '"') {
        // A doubled quote character stands for itself inside the string.
        std::size_t i = pos + 1;
        for (;;) {
            const auto q = text.find(c, i);
            if (q == std::string_view::npos) {
                t.kind = TTok::Broken;
                t.end = n;
                break;
            }
            // In 'it''s' the quote at offset 3 is followed by another, so the search goes on at 5
            // and finds the closing quote at 6; the token ends at 7.
            if (q + 1 < n && text[q + 1] == c) {
                i = q + 2;
                continue;
            }
            t.kind = TTok::String;
            t.end = q + 1;
            break;
        }
    } else if (IsWordChar(c)) {
        t.kind = TTok::Word;
        while (t.end < n && IsWordChar(text[t.end]))
            ++t.end;
    }
    return t;
}

bool IsGap(TTok k) { return k == TTok::Space || k == TTok::LineComment || k == TTok::Brace; }

std::string Upper(std::string_view s) { return UpperAscii(s); }

// ---------------------------------------------------------------------------
// Stage 2 and 3: statements and records

class TReader {
public:
    TReader(std::string_view text, TBackupScript &script, std::string &error, const TScriptCancel &cancelled)
        : m_text(text), m_script(script), m_error(error), m_cancelled(cancelled)
    {
    }

    int Run();

private:
    // A statement: its token range and the upper-cased words in order.
    struct TStmt {
        std::size_t begin = 0, end = 0; // end after the ";"
        std::vector<TToken> tokens;      // without the final ";"
    };

    int Fail(std::size_t pos, const std::string &what);
    int LineOf(std::size_t pos);
    bool Progress(std::size_t pos);
    int Directive(const TToken &brace);
    int CutStatement(std::size_t pos, TStmt &stmt, std::size_t &next);
    int Classify(const TStmt &stmt);
    // The upper-cased words of a statement from its start, gaps skipped.
    std::vector<std::string> Words(const TStmt &stmt, std::size_t count) const;
    // The qualified name after the first `skip` words; empty when there is none.
    std::string NameAfter(const TStmt &stmt, std::size_t skip) const;
    int AddObject(TScriptKind kind, const TStmt &stmt, std::size_t keyWords);
    void ReadEndMark(std::string_view comment);
    void ReadFileCheck(std::string_view comment);
    void Add(TScriptEntry entry) { m_script.Entries.push_back(std::move(entry)); }
    std::string_view Text(const TToken &t) const { return m_text.substr(t.begin, t.end - t.begin); }

    std::string_view m_text;
    TBackupScript &m_script;
    std::string &m_error;
    const TScriptCancel &m_cancelled;
    // Text of the latest DROP, without its ";", held until the next object entry takes it over.
    std::string m_pendingDrop;
    std::ptrdiff_t m_pendingTable = -1; // entry index of a table whose CREATE TABLE is still to come
    // Offset of that table's brace line, so that an error about the missing CREATE TABLE points
    // there.
    std::size_t m_pendingTablePos = 0;
    // -1, so that even 0 percent counts as a change and is reported.
    int m_lastPercent = -1;
    std::size_t m_lastAsked = 0;
    // Line counting runs forward only.
    std::size_t m_linePos = 0;
    int m_line = 1;
};

int TReader::LineOf(std::size_t pos)
{
    if (pos < m_linePos) {
        m_linePos = 0;
        m_line = 1;
    }
    m_line += static_cast<int>(std::count(m_text.begin() + static_cast<std::ptrdiff_t>(m_linePos),
                                          m_text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    m_linePos = pos;
    return m_line;
}

// Puts the line number and the reason into the error text and returns the code, so that callers
// can write `return Fail(...)`. Entries already added to the script stay there.
int TReader::Fail(std::size_t pos, const std::string &what)
{
    m_error = FillText(FillText(ProgramText(63785), std::to_string(LineOf(std::min(pos, m_text.size())))), what);
    return kScriptUnreadable;
}

// True means the caller must stop with kCancelled. Without a callback there is nothing to ask, and
// an empty text would make the percentage divide by zero.
bool TReader::Progress(std::size_t pos)
{
    if (!m_cancelled || m_text.empty())
        return false;
    const int percent = static_cast<int>(static_cast<long double>(pos) * 100 / m_text.size());
    // Asked when the percentage moves and every 64 KB, so that a cancel is seen soon.
    if (percent == m_lastPercent && pos - m_lastAsked < 65536)
        return false;
    m_lastPercent = percent;
    m_lastAsked = pos;
    return m_cancelled(percent);
}

// Reads a decimal number that must fill `s`.
bool ReadNumber(std::string_view s, std::int64_t &value)
{
    value = 0;
    if (s.empty())
        return false;
    // from_chars takes no leading blank or plus sign and reports overflow, so "12 " and a number
    // too large for 64 bits are refused; a negative one is parsed but turned down by the last
    // test.
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && p == s.data() + s.size() && value >= 0;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Case-insensitive search of an ASCII label.
std::size_t FindLabel(std::string_view s, std::string_view label, std::size_t from = 0)
{
    if (label.size() > s.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + label.size() <= s.size(); ++i)
        if (SameTextAscii(s.substr(i, label.size()), label))
            return i;
    return std::string_view::npos;
}

std::size_t RFindLabel(std::string_view s, std::string_view label)
{
    if (label.size() > s.size())
        return std::string_view::npos;
    // The decrement sits in the condition, so the first index tried is the last place where the
    // label fits and index 0 is still tried, without the unsigned counter being used below zero.
    for (std::size_t i = s.size() - label.size() + 1; i-- > 0;)
        if (SameTextAscii(s.substr(i, label.size()), label))
            return i;
    return std::string_view::npos;
}

bool StartsWithLabel(std::string_view s, std::string_view label)
{
    return s.size() >= label.size() && SameTextAscii(s.substr(0, label.size()), label);
}

// The name part of a qualified name (database@server:owner.name), read as the
// server reads it: an owner in quotes is the owner without them, as the
// catalogue keeps it. What the server would not read as one name is cut at the
// marks as it stands.
void SplitName(const std::string &qualified, TRestoreObj &obj, std::string &name)
{
    TSqlName parts;
    if (TIfxDialect().SplitQualified(qualified, parts)) {
        obj.Server = parts.Server;
        obj.DBName = parts.Database;
        obj.Owner = parts.Owner;
        name = parts.Name;
        return;
    }
    IfxUnquoteQualifier(qualified, obj.Server, obj.DBName, obj.Owner, name);
}

// Knows three kinds of brace text by their first words: the database header, a table's line and
// its unload file line. The last is accepted only between a table's line and its CREATE TABLE.
// Returns 0 when the text was taken or is a mere comment.
int TReader::Directive(const TToken &brace)
{
    // Between "{" and "}".
    const std::string_view inner = m_text.substr(brace.begin + 1, brace.end - brace.begin - 2);
    const std::string_view body = Trim(inner);
    // The character after the word must be a blank or the end, so a comment starting with
    // "DATABASES" is not taken for the header.
    if (StartsWithLabel(body, "DATABASE") && (body.size() == 8 || IsBlank(body[8]))) {
        // Not trimmed at the end: the delimiter may be a blank.
        std::string_view rest = inner.substr(static_cast<std::size_t>(body.data() - inner.data()) + 8);
        while (!rest.empty() && IsBlank(rest.front()))
            rest.remove_prefix(1);
        std::size_t e = 0;
        while (e < rest.size() && !IsBlank(rest[e]))
            ++e;
        if (e == 0)
            return Fail(brace.begin, ProgramText(63786));
        // For "DATABASE stores delimiter |" the name is "stores", the rest is " delimiter |", and
        // the character 11 places after the label's start is "|". Without the label the script
        // keeps the delimiter it had.
        m_script.Database = std::string(rest.substr(0, e));
        rest = rest.substr(e);
        // " delimiter " and the one character after it (the header ends "|}").
        if (const auto d = FindLabel(rest, " delimiter "); d != std::string_view::npos) {
            const std::string_view after = rest.substr(d + 11);
            if (after.empty())
                return Fail(brace.begin, ProgramText(63787));
            m_script.Delimiter = std::string(1, after.front());
        }
        return 0;
    }
    if (StartsWithLabel(body, "TABLE") && (body.size() == 5 || IsBlank(body[5]))) {
        // A table still waiting here never got its CREATE TABLE, so the error points to the
        // earlier line.
        if (m_pendingTable >= 0)
            return Fail(m_pendingTablePos, ProgramText(63788));
        const std::string_view rest = Trim(body.substr(5));
        TScriptEntry entry;
        entry.Kind = TScriptKind::Table;
        // Offset plus one, so that an entry at the very start of the text does not get tag 0,
        // which TChosen takes for "no tag".
        entry.Tag = static_cast<std::intptr_t>(brace.begin) + 1;
        TRestoreObj &obj = entry.Obj;
        // In `"joe".orders row size = 120 number of columns = 5` the name ends at 12, the counts
        // start 12 characters later, and RowSize becomes 120 and ColCount 5. A line without the
        // size label is all name, and its counts stay 0.
        const auto sizeAt = FindLabel(rest, " row size = ");
        const std::string_view qualified = Trim(rest.substr(0, sizeAt));
        if (qualified.empty())
            return Fail(brace.begin, ProgramText(63789));
        obj.ObjName = std::string(qualified);
        // The list key is the bare name; the record's name parts stay empty.
        TRestoreObj parts;
        SplitName(obj.ObjName, parts, entry.Key);
        if (entry.Key.empty())
            return Fail(brace.begin, ProgramText(63789));
        if (sizeAt != std::string_view::npos) {
            const std::string_view counts = rest.substr(sizeAt + 12);
            const auto colsAt = FindLabel(counts, " number of columns = ");
            if (colsAt == std::string_view::npos || !ReadNumber(Trim(counts.substr(0, colsAt)), obj.RowSize) ||
                !ReadNumber(Trim(counts.substr(colsAt + 21)), obj.ColCount))
                return Fail(brace.begin, ProgramText(63790));
        }
        // The DROP has to stand before the brace line; between that line and the CREATE TABLE,
        // Classify refuses it.
        obj.DropStmt = std::move(m_pendingDrop);
        // A moved-from string has no guaranteed content, so it is emptied explicitly; otherwise
        // the next object might inherit a drop.
        m_pendingDrop.clear();
        // Index that the entry gets with the Add below.
        m_pendingTable = static_cast<std::ptrdiff_t>(m_script.Entries.size());
        m_pendingTablePos = brace.begin;
        Add(std::move(entry));
        return 0;
    }
    if (StartsWithLabel(body, "unload file name")) {
        if (m_pendingTable < 0)
            return Fail(brace.begin, ProgramText(63791));
        const auto eq = body.find('=');
        // Searched from the right, because the path itself may contain the label's words. With "=
        // /tmp/a b.unl number of rows = 42" the path is "/tmp/a b.unl" and the count 42.
        const auto rowsAt = RFindLabel(body, " number of rows = ");
        if (eq == std::string_view::npos || rowsAt == std::string_view::npos || rowsAt < eq)
            return Fail(brace.begin, ProgramText(63792));
        TRestoreObj &obj = m_script.Entries[static_cast<std::size_t>(m_pendingTable)].Obj;
        // The path runs to the row count: it may hold blanks.
        obj.UnloadFile = std::string(Trim(body.substr(eq + 1, rowsAt - eq - 1)));
        if (obj.UnloadFile.empty() || !ReadNumber(Trim(body.substr(rowsAt + 18)), obj.RowCount))
            return Fail(brace.begin, ProgramText(63793));
        return 0;
    }
    // Any other brace text is a comment.
    return 0;
}

// Collects tokens from `pos` up to the closing ";" and sets `next` behind it. Strings and comments
// arrive as whole tokens, so a ";" inside them does not count. `pos` must be at a token that is
// not a gap, since the first token is taken for the verb.
int TReader::CutStatement(std::size_t pos, TStmt &stmt, std::size_t &next)
{
    stmt.begin = pos;
    stmt.tokens.clear();
    // Routines end at the ";" after END PROCEDURE / END FUNCTION; external ones
    // (EXTERNAL NAME) at their first ";".
    int wordNo = 0;
    bool routine = false, external = false, closed = false;
    std::string lastWord;
    const std::size_t n = m_text.size();
    while (pos < n) {
        const TToken t = NextToken(m_text, pos);
        if (t.kind == TTok::Broken)
            return Fail(t.begin, t.kind == TTok::Broken && m_text[t.begin] == '{' ? ProgramText(63794)
                                                                                   : ProgramText(63795));
        pos = t.end;
        // In CREATE PROCEDURE p() LET a = 1; END PROCEDURE; the first ";" is kept as a token
        // because the routine is still open, and the second ends the statement.
        if (t.kind == TTok::Punct && m_text[t.begin] == ';' && (!routine || external || closed)) {
            stmt.end = t.end;
            next = t.end;
            return 0;
        }
        stmt.tokens.push_back(t);
        // Only words move the state on, so a blank or comment between END and PROCEDURE does not
        // matter.
        if (t.kind != TTok::Word)
            continue;
        const std::string w = Upper(Text(t));
        ++wordNo;
        if (wordNo == 2 && routine == false && stmt.tokens.size() > 0 && Upper(Text(stmt.tokens.front())) == "CREATE")
            routine = w == "PROCEDURE" || w == "FUNCTION";
        // With DBA in between, the routine's keyword is the third word instead of the second.
        if (wordNo == 3 && lastWord == "DBA" && Upper(Text(stmt.tokens.front())) == "CREATE")
            routine = w == "PROCEDURE" || w == "FUNCTION";
        if (routine && lastWord == "EXTERNAL" && w == "NAME")
            external = true;
        if (routine && lastWord == "END" && (w == "PROCEDURE" || w == "FUNCTION"))
            closed = true;
        lastWord = w;
        if (Progress(pos))
            return kCancelled;
    }
    // The text ran out before the closing ";"; the error names the line where the statement
    // starts, not the end of the text.
    return Fail(stmt.begin, ProgramText(63796));
}

std::vector<std::string> TReader::Words(const TStmt &stmt, std::size_t count) const
{
    std::vector<std::string> words;
    for (const TToken &t : stmt.tokens) {
        if (words.size() >= count)
            break;
        if (IsGap(t.kind))
            continue;
        if (t.kind != TTok::Word)
            break;
        words.push_back(Upper(Text(t)));
    }
    return words;
}

// Joins the tokens after the keywords until a gap or any mark other than ".", "@" and ":". A
// quoted part is one token, so `"joe"."my view" (a)` gives `"joe"."my view"` with its blank.
std::string TReader::NameAfter(const TStmt &stmt, std::size_t skip) const
{
    std::size_t i = 0, words = 0;
    for (; i < stmt.tokens.size() && words < skip; ++i)
        if (stmt.tokens[i].kind == TTok::Word)
            ++words;
    while (i < stmt.tokens.size() && IsGap(stmt.tokens[i].kind))
        ++i;
    std::string name;
    for (; i < stmt.tokens.size(); ++i) {
        const TToken &t = stmt.tokens[i];
        if (IsGap(t.kind))
            break;
        if (t.kind == TTok::Punct) {
            const char c = m_text[t.begin];
            if (c != '.' && c != '@' && c != ':')
                break;
        }
        name += Text(t);
    }
    return name;
}

// Adds an entry for a CREATE whose first `keyWords` words come before the name. The qualified name
// is split into the record's parts here, and ObjName holds the bare name, unlike a table with a
// brace line, whose ObjName stays qualified.
int TReader::AddObject(TScriptKind kind, const TStmt &stmt, std::size_t keyWords)
{
    TScriptEntry entry;
    entry.Kind = kind;
    entry.Tag = static_cast<std::intptr_t>(stmt.begin) + 1;
    const std::string qualified = NameAfter(stmt, keyWords);
    SplitName(qualified, entry.Obj, entry.Key);
    if (entry.Key.empty())
        return Fail(stmt.begin, ProgramText(63797));
    entry.Obj.ObjName = entry.Key;
    entry.Obj.StartPos = static_cast<std::int64_t>(stmt.begin);
    // Counts the final ";" too, since stmt.end lies behind it.
    entry.Obj.StmtLength = static_cast<std::int64_t>(stmt.end - stmt.begin);
    entry.Obj.DropStmt = std::move(m_pendingDrop);
    m_pendingDrop.clear();
    Add(std::move(entry));
    return 0;
}

// Decides by the leading words what a statement is: it adds an entry, completes the waiting table,
// keeps a DROP for later or passes over it. A statement it does not know is an error, so nothing
// is dropped from a restore unnoticed except what is skipped here on purpose.
int TReader::Classify(const TStmt &stmt)
{
    // Five words are enough: the longest form below, CREATE UNIQUE CLUSTER INDEX, takes four.
    const std::vector<std::string> w = Words(stmt, 5);
    if (w.empty())
        return Fail(stmt.begin, ProgramText(63798));
    const std::string &verb = w[0];
    // One less than the statement's length, which leaves out the final ";".
    const std::string text(m_text.substr(stmt.begin, stmt.end - stmt.begin - 1));
    const bool table = verb == "CREATE" && [&] {
        // CREATE [RAW|STATIC|OPERATIONAL|EXTERNAL|STANDARD] TABLE
        for (std::size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "TABLE")
                return true;
            if (w[i] != "RAW" && w[i] != "STATIC" && w[i] != "OPERATIONAL" && w[i] != "EXTERNAL" &&
                w[i] != "STANDARD")
                return false;
        }
        return false;
    }();
    // Nothing else may stand between a table's brace line and its CREATE TABLE, or the line's file
    // and counts could not be tied to a table.
    if (m_pendingTable >= 0 && !table)
        return Fail(stmt.begin, ProgramText(63799));

    // A role travels with the grants: it is made in their phase, before the
    // rights granted to it.
    const bool role = verb == "CREATE" && w.size() > 1 && w[1] == "ROLE";
    if (verb == "GRANT" || verb == "REVOKE" || verb == "ALTER" || role) {
        TScriptEntry entry;
        entry.Kind = verb == "ALTER" ? TScriptKind::Alter : TScriptKind::Grant;
        // All statements of one verb share this key, so only the tag tells two grants apart.
        entry.Key = role ? "CREATE ROLE" : verb;
        entry.Tag = static_cast<std::intptr_t>(stmt.begin) + 1;
        entry.Obj.ObjName = entry.Key;
        entry.Obj.DBName = m_script.Database;
        // For these kinds the field carries the statement itself, not a DROP; a waiting
        // m_pendingDrop is left alone.
        entry.Obj.DropStmt = text;
        entry.Obj.StartPos = static_cast<std::int64_t>(stmt.begin);
        entry.Obj.StmtLength = static_cast<std::int64_t>(stmt.end - stmt.begin);
        Add(std::move(entry));
        return 0;
    }
    if (verb == "DROP") {
        // Replaces a DROP that no object has taken yet.
        m_pendingDrop = text;
        return 0;
    }
    // Accepted, but it gets no entry.
    if (verb == "UPDATE" && w.size() > 1 && w[1] == "STATISTICS")
        return 0;
    if (verb != "CREATE")
        return Fail(stmt.begin, FillText(ProgramText(63800), verb));

    if (table) {
        if (m_pendingTable < 0) {
            // A table without its brace line: listed, without data.
            std::size_t skip = 1;
            // Ends with the number of words up to and including TABLE: 2 for CREATE TABLE, 3 for
            // CREATE RAW TABLE.
            while (skip < w.size() && w[skip - 1] != "TABLE")
                ++skip;
            return AddObject(TScriptKind::Table, stmt, skip);
        }
        TScriptEntry &entry = m_script.Entries[static_cast<std::size_t>(m_pendingTable)];
        // The entry made from the brace line now gets the place of its statement; its tag stays
        // that of the brace line.
        entry.Obj.StartPos = static_cast<std::int64_t>(stmt.begin);
        entry.Obj.StmtLength = static_cast<std::int64_t>(stmt.end - stmt.begin);
        m_pendingTable = -1;
        return 0;
    }
    struct TForm {
        std::vector<const char *> words;
        TScriptKind kind;
    };
    static const TForm kForms[] = {
        {{"VIEW"}, TScriptKind::View},
        {{"TRIGGER"}, TScriptKind::Trigger},
        {{"SEQUENCE"}, TScriptKind::Sequence},
        {{"SYNONYM"}, TScriptKind::Synonym},
        {{"PUBLIC", "SYNONYM"}, TScriptKind::Synonym},
        {{"PRIVATE", "SYNONYM"}, TScriptKind::Synonym},
        {{"INDEX"}, TScriptKind::Index},
        {{"UNIQUE", "INDEX"}, TScriptKind::Index},
        {{"DISTINCT", "INDEX"}, TScriptKind::Index},
        {{"CLUSTER", "INDEX"}, TScriptKind::Index},
        {{"UNIQUE", "CLUSTER", "INDEX"}, TScriptKind::Index},
        {{"DISTINCT", "CLUSTER", "INDEX"}, TScriptKind::Index},
        {{"GK", "INDEX"}, TScriptKind::Index},
        {{"PROCEDURE"}, TScriptKind::Procedure},
        {{"FUNCTION"}, TScriptKind::Function},
        {{"DBA", "PROCEDURE"}, TScriptKind::Procedure},
        {{"DBA", "FUNCTION"}, TScriptKind::Function},
    };
    for (const TForm &f : kForms) {
        // One more than the form's words, for the CREATE in front.
        if (w.size() < f.words.size() + 1)
            continue;
        bool match = true;
        for (std::size_t i = 0; i < f.words.size() && match; ++i)
            match = w[i + 1] == f.words[i];
        if (!match)
            continue;
        if (f.kind == TScriptKind::Procedure || f.kind == TScriptKind::Function) {
            // External routines need their library on the server: not offered.
            bool external = false;
            for (std::size_t i = 0; i + 2 < stmt.tokens.size() && !external; ++i)
                external = stmt.tokens[i].kind == TTok::Word && Upper(Text(stmt.tokens[i])) == "EXTERNAL" &&
                           stmt.tokens[i + 2].kind == TTok::Word && Upper(Text(stmt.tokens[i + 2])) == "NAME";
            if (external) {
                // Its DROP goes with it, or the next object would carry it as its own.
                m_pendingDrop.clear();
                return 0;
            }
        }
        return AddObject(f.kind, stmt, f.words.size() + 1);
    }
    std::string words = "CREATE";
    for (std::size_t i = 1; i < w.size() && i < 3; ++i)
        words += " " + w[i];
    return Fail(stmt.begin, FillText(ProgramText(63801), words));
}

constexpr std::string_view kEndMark = "-- End of backup ";
constexpr std::string_view kEndMarkTables = " tables";

// "-- End of backup stores: 12 tables" loses its ending, and the number after the last ": " gives
// 12. Unlike the brace lines it must match in case. A line that does not fit is left as a plain
// comment.
void TReader::ReadEndMark(std::string_view comment)
{
    while (!comment.empty() && IsBlank(comment.back()))
        comment.remove_suffix(1);
    if (comment.substr(0, kEndMark.size()) != kEndMark || comment.size() < kEndMarkTables.size() ||
        comment.substr(comment.size() - kEndMarkTables.size()) != kEndMarkTables)
        return;
    comment.remove_suffix(kEndMarkTables.size());
    const auto colon = comment.rfind(": ");
    std::int64_t tables = -1;
    if (colon == std::string_view::npos || colon < kEndMark.size() || !ReadNumber(comment.substr(colon + 2), tables))
        return;
    m_script.Complete = true;
    m_script.MarkedTables = tables;
}

constexpr std::string_view kFileCheck = "-- Unload file ";
constexpr std::string_view kFileCheckBytes = " bytes, CRC-32 ";

// "-- Unload file orders.unl: 2048 bytes, CRC-32 00AB12CD" gives 2048 bytes and the CRC
// 0x00AB12CD. A line that does not fit exactly is passed over without an error.
void TReader::ReadFileCheck(std::string_view comment)
{
    while (!comment.empty() && IsBlank(comment.back()))
        comment.remove_suffix(1);
    if (comment.substr(0, kFileCheck.size()) != kFileCheck)
        return;
    // The name may hold ": ", the numbers after it do not.
    const auto colon = comment.rfind(": ");
    if (colon == std::string_view::npos || colon < kFileCheck.size())
        return;
    const std::string_view name = comment.substr(kFileCheck.size(), colon - kFileCheck.size());
    const std::string_view numbers = comment.substr(colon + 2);
    const auto words = numbers.find(kFileCheckBytes);
    std::int64_t bytes = -1;
    if (words == std::string_view::npos || !ReadNumber(numbers.substr(0, words), bytes) || bytes < 0)
        return;
    const std::string_view hex = numbers.substr(words + kFileCheckBytes.size());
    TFileCheck check;
    check.Bytes = static_cast<std::uint64_t>(bytes);
    const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), check.Crc, 16);
    // Eight digits, as FileCheckLine writes them, so a line cut short is not taken for a smaller
    // CRC.
    if (hex.size() != 8 || r.ec != std::errc() || r.ptr != hex.data() + hex.size())
        return;
    // The key is the name as the comment holds it, with the escapes of CommentName left in; a
    // lookup must use that form. A later line for the same name replaces the earlier one.
    m_script.FileChecks[std::string(name)] = check;
}

// The main loop: gaps and brace texts are handled on the spot, anything else begins a statement.
// Returns 0, kCancelled or kScriptUnreadable.
int TReader::Run()
{
    const std::size_t n = m_text.size();
    std::size_t pos = 0;
    TStmt stmt;
    while (pos < n) {
        if (Progress(pos))
            return kCancelled;
        const TToken t = NextToken(m_text, pos);
        // The end mark counts only as the last piece of the script.
        if (t.kind != TTok::Space) {
            // Any token but blanks takes back a mark read before, so text appended after the mark
            // makes the script count as incomplete. File check lines therefore have to come before
            // it.
            m_script.Complete = false;
            m_script.MarkedTables = -1;
        }
        switch (t.kind) {
        case TTok::Space:
            pos = t.end;
            continue;
        case TTok::LineComment:
            ReadEndMark(Text(t));
            ReadFileCheck(Text(t));
            pos = t.end;
            continue;
        case TTok::Broken:
            return Fail(t.begin, m_text[t.begin] == '{' ? ProgramText(63802) : ProgramText(63795));
        case TTok::Brace:
            if (const int rc = Directive(t); rc != 0)
                return rc;
            pos = t.end;
            continue;
        case TTok::String:
        case TTok::Word:
        case TTok::Punct:
            break;
        }
        std::size_t next = pos;
        if (const int rc = CutStatement(pos, stmt, next); rc != 0)
            return rc;
        if (const int rc = Classify(stmt); rc != 0)
            return rc;
        pos = next;
    }
    // The text ended while a table was still waiting for its CREATE TABLE.
    if (m_pendingTable >= 0)
        return Fail(m_pendingTablePos, ProgramText(63788));
    if (m_cancelled)
        m_cancelled(100);
    return 0;
}

} // namespace

// Adds to `script` without clearing it, so it should be handed in fresh. After a failure or a
// cancel it holds the entries read up to there. `error` is filled for an unreadable script and
// stays empty for a cancelled one.
int ReadBackupScript(std::string_view text, TBackupScript &script, std::string &error, const TScriptCancel &cancelled)
{
    error.clear();
    TReader reader(text, script, error, cancelled);
    return reader.Run();
}

// Counterpart of ReadEndMark, built from the same constants. It has to be the last thing written
// to the script, and `tables` must be the number of table entries, which IncompleteReason
// compares.
std::string EndMark(const std::string &database, std::size_t tables)
{
    return std::string("\n") + std::string(kEndMark) + database + ": " + std::to_string(tables) +
           std::string(kEndMarkTables) + "\n";
}

// Counterpart of ReadFileCheck. CommentName keeps the file name on one line, and the CRC is padded
// to the eight digits the reader asks for: 0xAB12CD is written as 00AB12CD.
std::string FileCheckLine(const std::string &fileName, const TFileCheck &check)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(check.Crc));
    return std::string(kFileCheck) + CommentName(fileName) + ": " + std::to_string(check.Bytes) +
           std::string(kFileCheckBytes) + crc + "\n";
}

// Empty when the script is whole. The mark is tested first, because without it MarkedTables is no
// count to compare with.
std::string IncompleteReason(const TBackupScript &script)
{
    if (!script.Complete)
        return ProgramText(63755);
    const auto tables = std::count_if(script.Entries.begin(), script.Entries.end(),
                                      [](const TScriptEntry &e) { return e.Kind == TScriptKind::Table; });
    if (tables != script.MarkedTables)
        return FillText(FillText(ProgramText(63756), std::to_string(tables)), std::to_string(script.MarkedTables));
    return {};
}

// Looks in an upper-cased copy, so the case of the statement does not matter; the two words must
// be one blank apart.
bool IsForeignKey(std::string_view statement)
{
    std::string upper(statement);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("FOREIGN KEY") != std::string::npos;
}

// Bare, lower-case name of what an ALTER TABLE, GRANT or REVOKE works on, or empty when there is
// no " ON ", as when a role is granted. GRANT EXECUTE ON FUNCTION "joe".calc(int) TO bob gives
// calc.
std::string StatementTarget(std::string_view statement)
{
    std::string upper(statement);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An offset into the upper-cased copy that also fits `statement`, since upper-casing goes byte
    // by byte and keeps the length.
    std::size_t at = 0;
    if (upper.rfind("ALTER TABLE ", 0) == 0) {
        at = 12;
    } else {
        at = upper.find(" ON ");
        if (at == std::string::npos)
            return {};
        at += 4;
        for (const char *kind : {"PROCEDURE ", "FUNCTION ", "ROUTINE ", "SPECIFIC ", "TABLE ", "SEQUENCE "})
            if (upper.compare(at, std::strlen(kind), kind) == 0)
                at += std::strlen(kind);
    }
    while (at < upper.size() && upper[at] == ' ')
        ++at;
    // Up to the name's end: a blank, "(" or ";" outside the owner's quotes.
    std::string name;
    char quote = 0;
    for (; at < statement.size(); ++at) {
        const char c = statement[at];
        if (quote) {
            if (c == quote)
                quote = 0;
            name += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            name += c;
            continue;
        }
        if (c == ' ' || c == '(' || c == ';' || c == '\n' || c == '\r' || c == '\t')
            break;
        name += c;
    }
    // Drops the owner and anything else up to the last dot.
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(0, dot + 1);
    std::string out;
    for (char c : name)
        if (c != '"' && c != '\'')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Sorts line by line and appends to both outputs without clearing them, keeping the order within
// each. The test is case-sensitive and expects a foreign key's whole ALTER TABLE on one line.
void SplitForeignKeys(const std::string &following, std::string &rest, std::string &keys)
{
    for (std::size_t from = 0; from < following.size();) {
        // A last line without a line feed ends at the text's end: the failed search is capped at
        // size - 1, and the + 1 takes in the final character.
        const std::size_t end = std::min(following.find('\n', from), following.size() - 1) + 1;
        const std::string_view line(following.data() + from, end - from);
        const bool key = line.rfind("ALTER TABLE ", 0) == 0 && line.find(" ADD CONSTRAINT FOREIGN KEY(") != line.npos;
        (key ? keys : rest).append(line);
        from = end;
    }
}

TStringList &KindList(TVNTObjectLists &lists, TScriptKind kind)
{
    switch (kind) {
    case TScriptKind::Table: return lists.Tables;
    case TScriptKind::View: return lists.Views;
    case TScriptKind::Function: return lists.Functions;
    case TScriptKind::Procedure: return lists.Procedures;
    case TScriptKind::Sequence: return lists.Sequences;
    case TScriptKind::Synonym: return lists.Synonyms;
    case TScriptKind::Trigger: return lists.Triggers;
    case TScriptKind::Index: return lists.Indexes;
    case TScriptKind::Grant: return lists.Grants;
    case TScriptKind::Alter: return lists.Alters;
    }
    // Reached only by a value outside the enumeration.
    return lists.Tables;
}

const TStringList &KindList(const TVNTObjectLists &lists, TScriptKind kind)
{
    // The cast only lets both overloads share one switch; nothing is changed, and the result is
    // const again.
    return KindList(const_cast<TVNTObjectLists &>(lists), kind);
}

// Appends the entries in script order with their tags, which TChosen later uses to find them. The
// two table flags follow the first table alone and stay as they were when the script has none.
void FillLists(const TBackupScript &script, TVNTObjectLists &lists)
{
    bool first = true;
    for (const TScriptEntry &e : script.Entries) {
        KindList(lists, e.Kind).Add(e.Key, e.Tag);
        if (first && e.Kind == TScriptKind::Table) {
            first = false;
            lists.TablesWithData = !e.Obj.UnloadFile.empty();
            lists.TablesWithDrops = !e.Obj.DropStmt.empty();
        }
    }
}

// Takes an item by its tag when it has one, and by its text otherwise. Tags keep entries of equal
// name apart; an item without a tag stands for each entry with that key.
TChosen::TChosen(const TStringList &list)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Objects(i) != 0)
            m_tags.insert(list.Objects(i));
        else
            m_keys.insert(list[i]);
    }
}

// Does not look at the entry's kind, so it should be asked only about entries of the kind whose
// list it was built from.
bool TChosen::Holds(const TScriptEntry &entry) const
{
    return m_tags.count(entry.Tag) != 0 || m_keys.count(entry.Key) != 0;
}

} // namespace vnt::ifxbackup
