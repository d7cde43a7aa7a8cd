// The restore's checks and plan: both scripts read whole before the first
// statement that changes anything, and the server's objects held against the
// backup's.
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <QFileInfo>

#include <memory>
#include <set>

namespace vnt::myrestore {

namespace {

// Texts of the checks.
enum : int {
    kTextSumWrong = 64101,
    kTextNoEndLine = 64102,
    kTextDataMissing = 64103,
    kTextTwoBackups = 64104,
    kTextTooLarge = 64105,
    kTextBlockCount = 64106,
    kTextUnsplit = 64107,
    kTextForeign = 64108,
    kTextUnreadable = 64109,
    kTextRows = 64115,
    kTextKindUnread = 64151,
    // "(geht mit der Tabelle %s, die die Wiederherstellung ersetzt, in jedem Fall)"
    kTextWithItsTable = 64211,
};

std::string filled(TVNTMySql &conn, int id, std::initializer_list<std::string> values)
{
    std::string t = UserText(conn, id);
    for (const auto &v : values)
        t = FillText(t, v);
    return t;
}

// Notes what a statement of either script tells of the backup's objects.
void noteObject(std::string_view statement, TBackupFacts &facts, TMySqlParser &parser, TMySqlAnalyser &analyser)
{
    using namespace mysqlscan;
    const std::string text(statement);
    parser.Parse(text);
    const int kind = parser.StmtKind;
    if (kind != kCreateTrigger && kind != kCreateSequence && kind != kUse)
        return;
    if (!analyser.Analyse(unversioned(text), kind) || analyser.Names.Empty())
        return;
    const std::string &name = analyser.Names[0];
    if (kind == kUse)
        facts.database = name;
    else if (kind == kCreateSequence)
        facts.inBackup.Sequences.Add(name);
    else if (!analyser.Tables.Empty())
        facts.triggerTable[name] = analyser.Tables[0];
}

} // namespace

std::string CheckBackup(TVNTMySql &conn, std::string_view ddl, const TBackupOptions &options, TBackupFacts &facts)
{
    using namespace mysqlscan;
    // The server's packet limit: a statement of the scripts must fit it.
    uint64_t packet = 0;
    {
        TData rows;
        if (conn.SendCmdResult("SELECT LEAST(@@SESSION.max_allowed_packet, @@GLOBAL.max_allowed_packet)", rows,
                               conn.Info(), false) == 0 && rows.size() > 1 &&
            !rows[1].empty())
            packet = std::strtoull(rows[1][0].c_str(), nullptr, 10);
    }
    auto tooLarge = [&](uint64_t size) { return packet > 0 && size + 1 > packet; };
    auto sizeRefusal = [&](uint64_t at, const std::string &path, uint64_t size) {
        return filled(conn, kTextTooLarge, {std::to_string(at), path, std::to_string(size), std::to_string(packet)});
    };

    // The end lines: a script of this program's backup without one was cut off;
    // a file without any is another tool's, restored only when the user agreed.
    facts.dataPath = dataScriptOf(facts.ddlPath);
    facts.withData = QFileInfo::exists(QString::fromStdString(facts.dataPath));
    // The data script is opened once: the load reads the file this check read
    // and summed, also when another is put in its place meanwhile.
    bool dataEndLine = false;
    facts.dataFile.reset();
    if (facts.withData) {
        auto file = std::make_shared<TDataScriptReader>();
        if (!file->Open(facts.dataPath))
            return filled(conn, kTextUnreadable, {facts.dataPath});
        const uint64_t tail = file->Size() - std::min<uint64_t>(file->Size(), 4096);
        std::string end;
        if (!file->ReadAt(tail, static_cast<size_t>(file->Size() - tail), end))
            return filled(conn, kTextUnreadable, {facts.dataPath});
        dataEndLine = mybackup::ReadScriptEnd(end, facts.dataEnd) && facts.dataEnd.data;
        if (dataEndLine)
            facts.dataEnd.at += tail;
        facts.dataFile = std::move(file);
    }
    const bool ddlEndLine = mybackup::ReadScriptEnd(ddl, facts.ddlEnd) && !facts.ddlEnd.data;
    facts.ownEndLines = ddlEndLine || dataEndLine;
    if (facts.ownEndLines && !ddlEndLine)
        return filled(conn, kTextNoEndLine, {facts.ddlPath});
    if (facts.ownEndLines && facts.withData && !dataEndLine)
        return filled(conn, kTextNoEndLine, {facts.dataPath});
    if (!facts.ownEndLines && !options.UncheckedFile)
        return filled(conn, kTextForeign, {facts.ddlPath});
    if (facts.ownEndLines && !facts.withData && facts.ddlEnd.otherRun != "none")
        return filled(conn, kTextDataMissing, {facts.dataPath});
    if (facts.ownEndLines && facts.withData &&
        (facts.dataEnd.run != facts.ddlEnd.run || facts.dataEnd.otherRun != facts.ddlEnd.run ||
         facts.ddlEnd.otherRun != facts.dataEnd.run))
        return filled(conn, kTextTwoBackups, {facts.ddlEnd.run, facts.dataEnd.run});
    // The checksums, where the backup wrote them (older ones did not). The two
    // scripts of one run come from one version: a sum on one side only was
    // removed from the other.
    if (ddlEndLine && dataEndLine && facts.ddlEnd.sum.empty() != facts.dataEnd.sum.empty())
        return filled(conn, kTextSumWrong, {facts.ddlEnd.sum.empty() ? facts.ddlPath : facts.dataPath});
    if (ddlEndLine && !facts.ddlEnd.sum.empty() &&
        !mybackup::ScriptSumMatches(facts.ddlEnd, mybackup::ScriptSum(ddl.substr(0, facts.ddlEnd.at))))
        return filled(conn, kTextSumWrong, {facts.ddlPath});
    // The data script's sum is taken of the bytes the split below reads, in
    // the same pass: those are the bytes the load gets. A sum that does not
    // fit refuses the backup before anything the split found.
    // Without a sum in the end line, the whole script is summed all the same:
    // a run that reads it again compares its bytes with these.
    const bool summed = dataEndLine && !facts.dataEnd.sum.empty();
    if (facts.withData)
        facts.dataFile->SumUpTo(summed ? facts.dataEnd.at : facts.dataFile->Size());
    const std::string refusal = [&]() -> std::string {
        // The DDL script: every statement split, none larger than the server takes.
        TMySqlScriptParser splitter;
        if (!splitter.ParseScript(ddl, 0, nullptr, 0))
            return filled(conn, kTextUnsplit, {facts.ddlPath});
        TMySqlParser parser;
        TMySqlAnalyser analyser;
        for (int i = 0; i < splitter.GetScriptCount(); ++i) {
            std::string s;
            splitter.GetScripts(i, s);
            if (tooLarge(s.size()))
                return sizeRefusal(static_cast<uint64_t>(splitter.StartOffsets[i]), facts.ddlPath, s.size());
            noteObject(s, facts, parser, analyser);
        }
        std::string named;
        if (mybackup::ListBackupObjects(ddl, nullptr, facts.inBackup, named, {}) != 0)
            return filled(conn, kTextUnsplit, {facts.ddlPath});
        if (!facts.withData)
            return {};

        // Every part of the data script as the load will read it: the blocks whole,
        // no statement larger than the server takes, the text between them split.
        TDataScriptReader &reader = *facts.dataFile;
        // The places of the statements are kept for the load, which then reads
        // no byte of the script but those of its statements.
        constexpr size_t kPlacesAtMost = size_t(1) << 20;
        auto parts = std::make_shared<std::deque<TScriptPart>>();
        size_t places = 0;
        std::string outside, allOutside;
        uint64_t blockOffset = 0, at = 0;
        std::string_view statement;
        long long blocks = 0;
        while (reader.NextOutside(outside, blockOffset)) {
            allOutside += outside;
            TScriptPart part;
            if (parts) {
                part.outside = outside;
                part.blockOffset = blockOffset;
            }
            if (blockOffset == std::string::npos) {
                if (parts)
                    parts->push_back(std::move(part));
                break;
            }
            ++blocks;
            int got;
            while ((got = reader.NextStatement(statement, at)) == 1) {
                if (tooLarge(statement.size()))
                    return sizeRefusal(at, facts.dataPath, statement.size());
                if (!parts)
                    continue;
                if (++places > kPlacesAtMost) {
                    parts.reset();
                    continue;
                }
                if (!part.block) {
                    // The head: how the block loads is decided by it.
                    part.head.assign(statement);
                    part.block = std::make_shared<TBlockFeed>();
                    part.block->statements.push_back({at, statement.size(), {}, StatementSum(statement)});
                } else {
                    part.block->statements.push_back(
                        {at, statement.size(), reader.RowsOf(statement), StatementSum(statement)});
                }
            }
            if (got < 0)
                return filled(conn, kTextUnsplit, {facts.dataPath});
            if (parts) {
                if (part.block)
                    part.block->closed = true;
                parts->push_back(std::move(part));
            }
        }
        if (reader.Failed())
            return filled(conn, kTextUnreadable, {facts.dataPath});
        TMySqlScriptParser between;
        if (!between.ParseScript(allOutside, 0, nullptr, 0))
            return filled(conn, kTextUnsplit, {facts.dataPath});
        for (int i = 0; i < between.GetScriptCount(); ++i) {
            std::string s;
            between.GetScripts(i, s);
            if (tooLarge(s.size()))
                return sizeRefusal(0, facts.dataPath, s.size());
            noteObject(s, facts, parser, analyser);
            parser.Parse(s);
            if (parser.StmtKind == kCreateTrigger && analyser.Analyse(unversioned(s), kCreateTrigger) &&
                !analyser.Names.Empty() && facts.inBackup.Triggers.IndexOf(analyser.Names[0]) < 0)
                facts.inBackup.Triggers.Add(analyser.Names[0]);
        }
        if (facts.ownEndLines && blocks != facts.dataEnd.blocks)
            return filled(conn, kTextBlockCount, {std::to_string(blocks), std::to_string(facts.dataEnd.blocks)});
        facts.dataParts = std::move(parts);
        return {};
    }();
    if (summed) {
        // A split that refused stopped early: the rest is read for the sum,
        // which names a changed script before anything the split found.
        facts.dataFile->ReadToEnd();
        const std::string sum = facts.dataFile->Sum();
        if (sum.empty() || !mybackup::ScriptSumMatches(facts.dataEnd, sum))
            return filled(conn, kTextSumWrong, {facts.dataPath});
    }
    return refusal;
}

std::vector<std::string> ObjectsNotInBackup(TVNTMySql &conn, const TBackupFacts &facts,
                                            std::vector<std::pair<std::string, std::string>> *withTable)
{
    std::vector<std::string> lost;
    if (facts.database.empty())
        return lost;
    const std::string db = conn.QuoteLiteral(facts.database);
    const TVNTObjectLists &b = facts.inBackup;
    struct TAsk {
        std::string sql;
        int text; // the kind's name
    };
    const TAsk asks[] = {
        {"SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + db, 4006},
        {"SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + db, 4008},
        {"SELECT TRIGGER_NAME, 'TRIGGER', EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS WHERE "
         "TRIGGER_SCHEMA=" + db,
         4010},
        {"SELECT EVENT_NAME, 'EVENT' FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + db, 39017},
    };
    for (const auto &ask : asks) {
        TData rows;
        if (conn.SendCmdResult(ask.sql, rows, conn.Info(), false) != 0) {
            // What the server holds of this kind is unknown: dropping the
            // database could lose it, so it counts as not in the backup.
            lost.push_back(filled(conn, kTextKindUnread, {UserText(conn, ask.text), conn.LastErrorText()}));
            continue;
        }
        for (size_t r = 1; r < rows.size(); ++r) {
            if (rows[r].size() < 2)
                continue;
            const std::string &name = rows[r][0], &type = rows[r][1];
            const TStringList *in = &b.Tables;
            int text = ask.text;
            if (type == "VIEW")
                in = &b.Views, text = 4007;
            else if (type == "SEQUENCE")
                in = &b.Sequences, text = 4011;
            else if (type == "FUNCTION")
                in = &b.Functions, text = 4008;
            else if (type == "PROCEDURE")
                in = &b.Procedures, text = 4009;
            else if (type == "TRIGGER")
                in = &b.Triggers;
            else if (type == "EVENT")
                in = &b.Events;
            if (in->IndexOf(name) >= 0 || (type == "SEQUENCE" && b.Tables.IndexOf(name) >= 0))
                continue;
            std::string what = UserText(conn, text) + " " + TVNTMySqlEngine::QuoteIdent(name);
            // A trigger of a table the backup replaces goes with its table,
            // whether the database is dropped or not.
            if (type == "TRIGGER" && rows[r].size() > 2 && b.Tables.IndexOf(rows[r][2]) >= 0) {
                what += " " + filled(conn, kTextWithItsTable, {TVNTMySqlEngine::QuoteIdent(rows[r][2])});
                if (withTable)
                    withTable->emplace_back(name, rows[r][2]);
            }
            if (text == 4006) {
                TData count;
                if (conn.SendCmdResult("SELECT COUNT(*) FROM " + TVNTMySqlEngine::QuoteIdent(facts.database) + "." +
                                           TVNTMySqlEngine::QuoteIdent(name),
                                       count, conn.Info(), false) == 0 &&
                    count.size() > 1 && !count[1].empty())
                    what += " (" + FillText(UserText(conn, kTextRows), count[1][0]) + ")";
            }
            lost.push_back(what);
        }
    }
    return lost;
}

bool TriggerFollowsTable(const TBackupFacts &facts, const std::string &trigger, const TVNTObjectLists &lists,
                         const TBackupOptions &options)
{
    if (!options.Drops || !options.Has(TBackupOptions::Tables))
        return false;
    const auto table = facts.triggerTable.find(trigger);
    return table != facts.triggerTable.end() && (lists.Tables.Empty() || lists.Tables.IndexOf(table->second) >= 0);
}

} // namespace vnt::myrestore
