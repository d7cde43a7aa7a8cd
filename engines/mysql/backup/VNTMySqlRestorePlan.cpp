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

std::string filled(TVNTMySql &conn, int id, const std::vector<std::string> &values)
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

// The data script's text between its blocks: its statements split, none
// larger than the server takes, what they tell of the backup's objects noted.
TCheckRefusal noteOutside(const std::string &allOutside, uint64_t packet, TBackupFacts &facts)
{
    using namespace mysqlscan;
    TMySqlParser parser;
    TMySqlAnalyser analyser;
    TMySqlScriptParser between;
    if (!between.ParseScript(allOutside, 0, nullptr, 0))
        return {kTextUnsplit, {facts.dataPath}};
    for (int i = 0; i < between.GetScriptCount(); ++i) {
        std::string s;
        between.GetScripts(i, s);
        if (packet > 0 && s.size() + 1 > packet)
            return {kTextTooLarge, {"0", facts.dataPath, std::to_string(s.size()), std::to_string(packet)}};
        noteObject(s, facts, parser, analyser);
        parser.Parse(s);
        if (parser.StmtKind == kCreateTrigger && analyser.Analyse(unversioned(s), kCreateTrigger) &&
            !analyser.Names.Empty() && facts.inBackup.Triggers.IndexOf(analyser.Names[0]) < 0)
            facts.inBackup.Triggers.Add(analyser.Names[0]);
    }
    return {};
}

// Every part of the data script as the load will read it: the blocks whole, no
// statement larger than the server takes, the text between them split; then,
// where the end line has one, the sum, which names a changed script before
// anything the split found. `keepParts`: the places of the statements are kept
// in `facts` for the load, which then reads no byte of the script but those of
// its statements.
TCheckRefusal passData(TDataScriptReader &reader, uint64_t packet, bool summed, bool keepParts, TBackupFacts &facts,
                       const std::atomic<bool> *stop)
{
    const TCheckRefusal refusal = [&]() -> TCheckRefusal {
        constexpr size_t kPlacesAtMost = size_t(1) << 20;
        auto parts = keepParts ? std::make_shared<std::deque<TScriptPart>>() : nullptr;
        size_t places = 0;
        std::string outside, allOutside;
        uint64_t blockOffset = 0, at = 0;
        std::string_view statement;
        long long blocks = 0;
        while (reader.NextOutside(outside, blockOffset)) {
            if (stop && stop->load(std::memory_order_relaxed))
                return {};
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
                if (stop && stop->load(std::memory_order_relaxed))
                    return {};
                if (packet > 0 && statement.size() + 1 > packet)
                    return {kTextTooLarge,
                            {std::to_string(at), facts.dataPath, std::to_string(statement.size()), std::to_string(packet)}};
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
                return {kTextUnsplit, {facts.dataPath}};
            if (parts) {
                if (part.block)
                    part.block->closed = true;
                parts->push_back(std::move(part));
            }
        }
        if (reader.Failed())
            return {kTextUnreadable, {facts.dataPath}};
        if (const TCheckRefusal r = noteOutside(allOutside, packet, facts); r.text != 0)
            return r;
        if (facts.ownEndLines && blocks != facts.dataEnd.blocks)
            return {kTextBlockCount, {std::to_string(blocks), std::to_string(facts.dataEnd.blocks)}};
        facts.dataParts = std::move(parts);
        return {};
    }();
    if (stop && stop->load(std::memory_order_relaxed))
        return {};
    if (summed) {
        // A split that refused stopped early: the rest is read for the sum,
        // which names a changed script before anything the split found.
        reader.ReadToEnd();
        const std::string sum = reader.Sum();
        if (sum.empty() || !mybackup::ScriptSumMatches(facts.dataEnd, sum))
            return {kTextSumWrong, {facts.dataPath}};
    }
    return refusal;
}

// The statements between the blocks of a script of this program, read from its
// two ends only: the text before the first block, and that after the last
// block's COMMIT (its triggers). In such a script a line that starts
// "/*!40000 ALTER TABLE " is a block's (the rows' line breaks are escaped),
// and each block ends with that line (ENABLE KEYS) and COMMIT. False where the
// ends do not read so: then the whole script is read before the plan.
bool outsideAtTheEnds(const TDataScriptReader &checked, uint64_t endAt, std::string &outside)
{
    TDataScriptReader head;
    uint64_t blockOffset = 0;
    if (!head.Open(checked) || !head.NextOutside(outside, blockOffset) || head.Failed())
        return false;
    if (blockOffset == std::string::npos)
        return true;
    constexpr std::string_view kHead = "\n/*!40000 ALTER TABLE ";
    // The triggers' text after the last block is read whole: up to this much.
    constexpr uint64_t kTailAtMost = uint64_t(16) << 20;
    constexpr uint64_t kStep = uint64_t(1) << 20;
    std::string buf;
    // The last such line, looked for from the end line back.
    uint64_t last = std::string::npos;
    for (uint64_t to = endAt; to > blockOffset && last == std::string::npos && endAt - to < kTailAtMost;) {
        const uint64_t from = std::max(blockOffset, to - std::min(to, kStep));
        const uint64_t upTo = std::min(endAt, to + kHead.size() - 1);
        if (!checked.ReadAt(from, static_cast<size_t>(upTo - from), buf))
            return false;
        if (const size_t at = std::string_view(buf).rfind(kHead); at != std::string_view::npos)
            last = from + at + 1;
        to = from;
    }
    if (last == std::string::npos || last < blockOffset || endAt - last > kTailAtMost)
        return false;
    if (!checked.ReadAt(last, static_cast<size_t>(endAt - last), buf))
        return false;
    const std::string_view tail(buf);
    const size_t lineEndAt = tail.find('\n');
    if (lineEndAt == std::string_view::npos || tail.substr(0, lineEndAt).find(" ENABLE KEYS */;") == std::string_view::npos)
        return false;
    const size_t next = tail.find('\n', lineEndAt + 1);
    if (next == std::string_view::npos || trimmed(tail.substr(lineEndAt + 1, next - lineEndAt - 1)) != "COMMIT;")
        return false;
    outside.append(tail.substr(next + 1));
    return true;
}

} // namespace

TDataScriptProof::TDataScriptProof(std::shared_ptr<TDataScriptReader> file, TBackupFacts facts, uint64_t packet)
    : m_file(std::move(file)), m_facts(std::move(facts)), m_packet(packet),
      m_thread([this] { m_refusal = passData(*m_file, m_packet, true, false, m_facts, &m_stop); })
{
}

TDataScriptProof::~TDataScriptProof() { Stop(); }

void TDataScriptProof::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::string TDataScriptProof::Join(TVNTMySql &conn, const TBackupFacts &planned)
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_stop)
        return filled(conn, kTextUnreadable, {m_facts.dataPath});
    if (m_refusal.text != 0)
        return filled(conn, m_refusal.text, m_refusal.values);
    // What the plan was made from is what the whole script holds.
    const TVNTObjectLists &a = m_facts.inBackup, &b = planned.inBackup;
    auto same = [](const TStringList &x, const TStringList &y) {
        if (x.Count() != y.Count())
            return false;
        for (int i = 0; i < x.Count(); ++i)
            if (y.IndexOf(x[i]) < 0)
                return false;
        return true;
    };
    if (m_facts.database != planned.database || m_facts.triggerTable != planned.triggerTable ||
        !same(a.Triggers, b.Triggers) || !same(a.Sequences, b.Sequences))
        return filled(conn, kTextUnsplit, {m_facts.dataPath});
    return {};
}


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
    facts.proof.reset();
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
    const bool summed = dataEndLine && !facts.dataEnd.sum.empty();
    // The DDL script: every statement split, none larger than the server takes.
    const std::string ddlRefusal = [&]() -> std::string {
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
        return {};
    }();
    if (!ddlRefusal.empty()) {
        // A changed data script is named before what the DDL script's split found.
        if (summed) {
            facts.dataFile->SumUpTo(facts.dataEnd.at);
            facts.dataFile->ReadToEnd();
            const std::string sum = facts.dataFile->Sum();
            if (sum.empty() || !mybackup::ScriptSumMatches(facts.dataEnd, sum))
                return filled(conn, kTextSumWrong, {facts.dataPath});
        }
        return ddlRefusal;
    }
    if (!facts.withData)
        return {};
    // A summed script of this program loaded through the scratch: what
    // decides the plan is read at its two ends, and the whole pass, which the
    // sum makes the only proof that the load's bytes are the backup's, runs
    // beside the scratch's load. The swap waits for it. In place the load
    // changes the target: the script is read whole first.
    if (summed && !options.InPlace) {
        std::string outside;
        TBackupFacts planned = facts;
        if (outsideAtTheEnds(*facts.dataFile, facts.dataEnd.at, outside) &&
            noteOutside(outside, packet, planned).text == 0) {
            auto proofFile = std::make_shared<TDataScriptReader>();
            if (proofFile->Open(*facts.dataFile)) {
                proofFile->SumUpTo(facts.dataEnd.at);
                TBackupFacts own = facts;
                own.dataFile.reset();
                facts = std::move(planned);
                facts.proof = std::make_shared<TDataScriptProof>(std::move(proofFile), std::move(own), packet);
                return {};
            }
        }
    }
    // The data script's sum is taken of the bytes the split reads, in the same
    // pass: those are the bytes the load gets. Without a sum in the end line,
    // the whole script is summed all the same: a run that reads it again
    // compares its bytes with these.
    facts.dataFile->SumUpTo(summed ? facts.dataEnd.at : facts.dataFile->Size());
    const TCheckRefusal refusal = passData(*facts.dataFile, packet, summed, true, facts, nullptr);
    return refusal.text != 0 ? filled(conn, refusal.text, refusal.values) : std::string();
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
