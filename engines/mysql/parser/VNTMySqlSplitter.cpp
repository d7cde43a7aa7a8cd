// Third stage of the MySQL script splitter: cuts the token stream into statements.
// A statement ends at a delimiter token outside a versioned comment; with the
// plain ";" only where no compound-statement block is open, while a delimiter set
// by DELIMITER always ends one, as the command-line client reads it. DELIMITER is a
// command only where a statement starts.
#include "engines/mysql/parser/VNTMySqlBlocks.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vnt::mysqlscan {

namespace {

// What the cut sees of one statement's tokens, so that its kind and whether it can
// give a result set come from the split instead of a second reading in the engine.
// It reads them as GivesNoResultSet and StatementKinds do: under the plain ";" and
// with backslash escapes, else the statement stays unknown.
struct TKindWatch {
    bool write = false;   // the first word is INSERT, REPLACE, UPDATE or DELETE
    bool rows = false;    // a token after which a result set cannot be ruled out
    bool inner = false;   // a delimiter inside (a block or versioned comment): maybe several
    bool unknown = false; // not read under the engine's own rules

    void Begin(std::string_view text, const TToken &t, std::string_view delimiter, bool escapes)
    {
        write = IsWord(text, t, "INSERT") || IsWord(text, t, "REPLACE") || IsWord(text, t, "UPDATE") ||
                IsWord(text, t, "DELETE");
        rows = inner = false;
        unknown = delimiter != ";" || !escapes;
    }
    void Feed(std::string_view text, const TToken &t)
    {
        if (t.open || t.kind == TokenKind::VersionOpen || IsWord(text, t, "RETURNING") ||
            (t.kind == TokenKind::Punct && text[t.begin] == '?'))
            rows = true;
    }
    void Fill(TScriptStatement &s, std::string_view text) const
    {
        // A statement that ends in "--" reads otherwise alone: there the two are a comment.
        const std::string_view one = text.substr(static_cast<std::size_t>(s.offset), s.length);
        const bool dashes = one.size() >= 2 && one.substr(one.size() - 2) == "--";
        s.known = !unknown && !inner && !dashes;
        if (!s.known)
            return;
        s.kind = RunKind(one);
        s.noResultSet = write && !rows;
    }
};

// With `each` the statements go there, and the line ends inside literals are not kept.
bool cutScript(std::string_view text, TSplitResult &out, const PosToLine &posToLine, const Progress &progress,
               bool withTexts, bool withKinds = false, const StatementSink *each = nullptr)
{
    out = TSplitResult{};
    std::size_t found = 0;
    const std::size_t len = text.size();
    auto lineOf = [&](std::size_t pos) { return posToLine ? posToLine(static_cast<int>(pos)) : static_cast<int>(pos); };
    TKindWatch watch;
    auto addStatement = [&](std::size_t start, std::size_t end) {
        while (end > start && IsBlankChar(text[end - 1]))
            --end;
        if (end <= start)
            return;
        TScriptStatement s;
        if (withTexts)
            s.text = std::string(text.substr(start, end - start));
        s.offset = static_cast<int>(start);
        s.length = end - start;
        s.line = lineOf(start);
        s.lines = lineOf(end - 1) - s.line + 1;
        if (withKinds)
            watch.Fill(s, text);
        ++found;
        if (each)
            (*each)(s);
        else
            out.statements.push_back(std::move(s));
    };
    auto finish = [&](bool ok) {
        if (progress)
            progress(100);
        return ok;
    };

    std::string delimiter = ";";
    TBlockTracker blocks;
    bool inStatement = false, versioned = false, open = false;
    bool escapes = true; // backslashes escape in literals (no NO_BACKSLASH_ESCAPES)
    std::size_t start = 0, pos = 0;
    int lastPercent = -1;
    for (;;) {
        if (progress && len > 0) {
            const int percent = static_cast<int>(static_cast<long long>(pos) * 100 / static_cast<long long>(len));
            if (percent != lastPercent) {
                lastPercent = percent;
                if (!progress(percent))
                    return finish(false);
            }
        }
        const TToken t = NextToken(text, pos, delimiter, escapes);
        if (t.kind == TokenKind::End)
            break;
        pos = t.end;
        open = t.open;
        if (!each && (t.kind == TokenKind::String || t.kind == TokenKind::QuotedName))
            for (std::size_t i = t.begin; i < t.end; ++i)
                if (text[i] == '\r' || text[i] == '\n')
                    out.dataLineEnds.push_back(i);
        if (t.kind == TokenKind::Blank || t.kind == TokenKind::Comment)
            continue; // a comment before a statement's first token is not part of it
        if (t.kind == TokenKind::Delimiter) {
            if (!inStatement)
                continue;
            blocks.Feed(text, t);
            if (!versioned && (delimiter != ";" || blocks.Depth() == 0)) {
                addStatement(start, t.begin);
                // The SQL mode a script sets decides how the statements after it read.
                SetsSqlMode(text.substr(start, t.begin - start), escapes);
                inStatement = false;
            } else {
                watch.inner = true;
            }
            continue;
        }
        if (!inStatement) {
            if (IsWord(text, t, "DELIMITER")) {
                std::size_t b = t.end;
                while (b < len && (text[b] == ' ' || text[b] == '\t'))
                    ++b;
                std::size_t e = b;
                while (e < len && !IsBlankChar(text[e]))
                    ++e;
                if (e > b)
                    delimiter = std::string(text.substr(b, e - b));
                pos = e;
                continue;
            }
            inStatement = true;
            start = t.begin;
            blocks.Reset();
            if (withKinds)
                watch.Begin(text, t, delimiter, escapes);
        }
        if (withKinds)
            watch.Feed(text, t);
        if (t.kind == TokenKind::VersionOpen)
            versioned = true;
        else if (t.kind == TokenKind::VersionClose)
            versioned = false;
        blocks.Feed(text, t);
    }
    blocks.Finish();
    const bool unfinished = open || versioned || (inStatement && blocks.Depth() > 0);
    if (!unfinished) {
        if (inStatement)
            addStatement(start, len);
    } else if (found == 0) {
        // Nothing was split: the server gets the text and tells what is wrong with it.
        watch.unknown = true;
        std::size_t b = inStatement ? start : 0;
        while (b < len && IsBlankChar(text[b]))
            ++b;
        addStatement(b, len);
    } else if (inStatement) {
        out.errorOffset = static_cast<int>(start);
        return finish(false);
    }
    return finish(true);
}

} // namespace

bool SplitScript(std::string_view text, TSplitResult &out, const PosToLine &posToLine, const Progress &progress)
{
    return cutScript(text, out, posToLine, progress, true);
}

bool SplitScriptPlaces(std::string_view text, TSplitResult &out, const PosToLine &posToLine, const Progress &progress)
{
    return cutScript(text, out, posToLine, progress, false);
}

bool SplitScriptKinds(std::string_view text, TSplitResult &out, const PosToLine &posToLine, const Progress &progress)
{
    return cutScript(text, out, posToLine, progress, false, true);
}

bool SplitScriptEach(std::string_view text, bool withKinds, const StatementSink &each, int &errorOffset,
                     const PosToLine &posToLine, const Progress &progress)
{
    TSplitResult r;
    const bool ok = cutScript(text, r, posToLine, progress, false, withKinds, &each);
    errorOffset = r.errorOffset;
    return ok;
}

bool StatementKinds(std::string_view text, bool oneWrite, std::vector<int> &kinds)
{
    kinds.clear();
    // Without a delimiter, a leading comment or a line break there is no second
    // statement, DELIMITER command or other start for the split to find.
    if (oneWrite && !text.empty() && std::isalpha(static_cast<unsigned char>(text[0])) &&
        std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; })) {
        // The statement as the split gives it: without the blanks after it.
        std::string_view one = text;
        while (!one.empty() && IsBlankChar(one.back()))
            one.remove_suffix(1);
        kinds.push_back(RunKind(one));
        return true;
    }
    TSplitResult parts;
    if (!SplitScriptPlaces(text, parts))
        return false;
    for (const auto &s : parts.statements)
        kinds.push_back(RunKind(text.substr(static_cast<std::size_t>(s.offset), s.length)));
    return true;
}

bool GivesNoResultSet(std::string_view text)
{
    bool first = true;
    for (std::size_t pos = 0;;) {
        const TToken t = NextToken(text, pos, ";");
        if (t.kind == TokenKind::End)
            return !first;
        if (t.open || t.kind == TokenKind::Delimiter || t.kind == TokenKind::VersionOpen)
            return false;
        pos = t.end;
        if (t.kind == TokenKind::Blank || t.kind == TokenKind::Comment)
            continue;
        if (first) {
            if (!IsWord(text, t, "INSERT") && !IsWord(text, t, "REPLACE") && !IsWord(text, t, "UPDATE") &&
                !IsWord(text, t, "DELETE"))
                return false;
            first = false;
        } else if (IsWord(text, t, "RETURNING") || (t.kind == TokenKind::Punct && text[t.begin] == '?')) {
            return false;
        }
    }
}

} // namespace vnt::mysqlscan
