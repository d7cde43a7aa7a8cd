/*
 * Puts the mysqlscan functions behind the parser base classes. Parse, ParseScript and Analyse call
 * Clear, run one scan and copy its outcome into the object's members, while DataLineEnds only
 * fills the caller's vector.
 */
#include "engines/mysql/parser/VNTMySqlParser.h"

#include "engines/mysql/parser/VNTMySqlScan.h"

#include <utility>

namespace vnt {

bool TMySqlParser::Parse(std::string_view text)
{
    Clear();
    try {
        StmtKind = mysqlscan::ParseKind(text);
    } catch (...) {
        // An exception ends as kind 0, so the caller gets false and no exception.
        StmtKind = 0;
    }
    return StmtKind != 0;
}

bool TMySqlScriptParser::ParseScript(std::string_view text, std::intptr_t, TVNTProgressEvent progress,
                                     std::intptr_t tag)
{
    Clear();
    mysqlscan::Progress pg;
    if (progress)
        pg = [&](int percent) {
            // The event reports through its cancel argument, the splitter expects true to go on,
            // hence the negation.
            bool cancel = false;
            progress(cancel, tag, percent);
            return !cancel;
        };
    const auto toLine = [this](int pos) { return DoPosToLine(pos); };
    int errorOffset = -1;
    const bool ok = mysqlscan::SplitScriptEach(
        text, WantKinds,
        [&](const mysqlscan::TScriptStatement &s) {
            AddStatementAt(text, static_cast<std::size_t>(s.offset), s.length, s.line, s.lines);
            // Pushed once per added statement, so with WantKinds set both keep the same order.
            if (WantKinds)
                Kinds.push_back({s.known, s.kind, s.noResultSet});
        },
        errorOffset, toLine, pg);
    if (!ok)
        ErrorOffset = errorOffset;
    return ok;
}

bool TMySqlScriptParser::DataLineEnds(std::string_view text, std::vector<std::size_t> &ends) const
{
    // The splitter's own reading: a script's SET sql_mode decides for the statements after it.
    mysqlscan::TSplitResult r;
    mysqlscan::SplitScriptPlaces(text, r);
    ends = std::move(r.dataLineEnds);
    return true;
}

bool TMySqlAnalyser::Analyse(std::string_view text, int stmtKind)
{
    Clear();
    StmtKind = stmtKind;
    mysqlscan::TAnalysis a;
    const bool ok = mysqlscan::Analyse(text, stmtKind, a);
    for (size_t i = 0; i < a.names.size(); ++i) {
        Names.Add(a.names[i]);
        // A missing database becomes an empty string, which keeps Qualifiers in step with Names
        // index by index.
        Qualifiers.Add(i < a.databases.size() ? a.databases[i] : std::string());
    }
    for (const auto &s : a.second)
        OldNames.Add(s);
    for (const auto &s : a.third)
        Tables.Add(s);
    return ok;
}

} // namespace vnt
