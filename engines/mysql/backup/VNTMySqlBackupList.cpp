// The listing of a backup's objects for the restore dialog, and the cutting of
// a data script into its table blocks and the statements between them.
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

namespace vnt {

using myrestore::unversioned;

// Reads a backup's two scripts, lists the objects they create and tries out what the server allows
// a restore. The data script is cut at its table blocks first; statements outside the blocks are
// parsed for objects, those inside merely counted. The definitions script is parsed after it, so
// its USE wins over one in the data script. Statements are views into the caller's text, which has
// to outlive them. The engine method reads both files, runs the listing with progress and
// cancelling, then asks the server for the rest.
bool mybackup::SplitDataScript(std::string_view text, std::vector<TDataPart> &parts)
{
    using namespace mysqlscan;
    using namespace myrestore;
    parts.clear();
    size_t outsideStart = 0, pos = 0;
    // Parses the text from outsideStart up to end as a script of its own and adds it as one part.
    // False means the piece could not be parsed, which ends the whole split; blank text adds
    // nothing and succeeds.
    auto addOutside = [&](size_t end) {
        if (trimmed(text.substr(outsideStart, end - outsideStart)).empty())
            return true;
        TMySqlScriptParser p;
        const std::string_view piece = text.substr(outsideStart, end - outsideStart);
        if (!p.ParseScript(piece, 0, nullptr, 0))
            return false;
        TDataPart part;
        part.offset = outsideStart;
        for (int i = 0; i < p.GetScriptCount(); ++i) {
            std::string s;
            p.GetScripts(i, s);
            // StartOffsets count from the start of piece, so the view is cut from piece; s serves
            // for its length alone.
            part.statements.push_back(piece.substr(static_cast<size_t>(p.StartOffsets[i]), s.size()));
        }
        if (!part.statements.empty())
            parts.push_back(std::move(part));
        return true;
    };
    while (pos < text.size()) {
        size_t end = lineEnd(text, pos);
        if (startsBlockHead(text.substr(pos, end - pos))) {
            // A head whose table name holds a line feed goes on to where the name ends.
            char quote = 0;
            followQuotes(text.substr(pos, end - pos), quote);
            while (quote && end < text.size()) {
                const size_t next = lineEnd(text, end + 1);
                followQuotes(text.substr(end, next - end), quote);
                end = next;
            }
        }
        const std::string_view line = trimmed(text.substr(pos, end - pos));
        if (!isBlockHead(line)) {
            // outsideStart stays where it is, so the line remains in the gap that the next
            // addOutside parses.
            pos = end + 1;
            continue;
        }
        // A table block: statements end at a line end after ";" outside quotes,
        // the block at its COMMIT.
        if (!addOutside(pos))
            return false;
        TDataPart block;
        block.block = true;
        block.offset = pos;
        size_t stmtStart = pos, p = pos;
        char quote = 0;
        bool closed = false;
        while (p < text.size() && !closed) {
            const size_t e = lineEnd(text, p);
            followQuotes(text.substr(p, e - p), quote);
            const std::string_view l = trimmed(text.substr(p, e - p));
            if (!quote && startsNoCase(l, "DELIMITER"))
                return false;
            // The quote state carries over from earlier lines, so a value with ";" before a line
            // feed ends nothing. Statements sharing a line stay together: "a; b;" comes out as "a;
            // b".
            if (!quote && !l.empty() && l.back() == ';') {
                std::string_view stmt = trimmed(text.substr(stmtStart, e - stmtStart));
                stmt.remove_suffix(1);
                stmt = trimmed(stmt);
                if (!stmt.empty())
                    block.statements.push_back(stmt);
                // The COMMIT was pushed above, so it is the block's last statement.
                closed = stmt.size() == 6 && SameTextAscii(stmt, "COMMIT");
                stmtStart = e + 1;
            }
            p = e + 1;
        }
        // The text ran out before a COMMIT. Parts found earlier stay in the vector, so a caller
        // has to go by the result.
        if (!closed)
            return false;
        parts.push_back(std::move(block));
        // Without a final line feed p is one past the end: in a text of 100 bytes e is 100 and p
        // 101. Unclamped, the substr in the closing addOutside would throw.
        pos = outsideStart = std::min(p, text.size());
    }
    return addOutside(text.size());
}

// Adds to lists without clearing it. A cancel returns kMyUserBreak with the lists filled as far as
// the scan came; database stays empty when no USE names one.
int mybackup::ListBackupObjects(std::string_view ddlText, const std::string_view *dataText, TVNTObjectLists &lists,
                                std::string &database, const std::function<bool(int)> &cancelled)
{
    using namespace mysqlscan;
    using namespace myrestore;
    database.clear();
    struct TStatement {
        std::string_view text;
        size_t offset;
    };
    std::vector<TStatement> ddl, data;
    TMySqlScriptParser splitter;
    if (!splitter.ParseScript(ddlText, 0, nullptr, 0))
        return kBackupFileUnreadable;
    for (int i = 0; i < splitter.GetScriptCount(); ++i) {
        std::string s;
        splitter.GetScripts(i, s);
        const auto at = static_cast<size_t>(splitter.StartOffsets[i]);
        ddl.push_back({ddlText.substr(at, s.size()), at});
    }
    // A data script that cannot be split counts as none; its table blocks hold no objects.
    std::vector<TDataPart> parts;
    int blockStatements = 0;
    if (dataText && SplitDataScript(*dataText, parts))
        for (const auto &part : parts) {
            if (part.block) {
                blockStatements += static_cast<int>(part.statements.size());
                continue;
            }
            // The views point into *dataText, so the pointer difference is the statement's offset
            // in the whole script, whichever part it came from.
            for (std::string_view st : part.statements)
                data.push_back({st, static_cast<size_t>(st.data() - dataText->data())});
        }
    const int dataCount = static_cast<int>(data.size()) + blockStatements;
    lists.TablesWithData = dataCount > 0;
    // The highest position of both passes together, for the percentage. With 10 definitions and 5
    // data statements, 3 of them in blocks, total is 9 + 4 = 13: the data pass starts at 3 (23%),
    // the definitions run from 4 (31%) to 13 (100%). A total of 0 reports -1 instead of dividing
    // by it.
    const int total = (static_cast<int>(ddl.size()) - 1) + std::max(0, dataCount - 1);
    TMySqlParser parser;
    TMySqlAnalyser analyser;
    // Each listed object carries its statement's offset in its script as tag.
    auto scan = [&](const std::vector<TStatement> &statements, int base, bool dataPass) {
        for (size_t i = 0; i < statements.size(); ++i) {
            if (cancelled && cancelled(total > 0 ? ((base + static_cast<int>(i)) * 100 + total / 2) / total : -1))
                return false;
            const std::string text(statements[i].text);
            parser.Parse(text);
            const int kind = parser.StmtKind;
            if (!dataPass && kind == kDropTable)
                lists.TablesWithDrops = true;
            if (kind == kUse) {
                if (analyser.Analyse(text, kind) && !analyser.Names.Empty())
                    database = analyser.Names[0];
                continue;
            }
            TStringList *list = nullptr;
            switch (kind) {
            // Triggers are taken from either script, the other kinds from the definitions alone.
            case kCreateTrigger: list = &lists.Triggers; break;
            case kCreateFunction: list = dataPass ? nullptr : &lists.Functions; break;
            case kCreateProcedure: list = dataPass ? nullptr : &lists.Procedures; break;
            case kCreateTable:
            case kCreateSequence: list = dataPass ? nullptr : &lists.Tables; break;
            case kCreateView: list = dataPass ? nullptr : &lists.Views; break;
            case kCreateEvent: list = dataPass ? nullptr : &lists.Events; break;
            case kCreateIndex: list = dataPass ? nullptr : &lists.Indexes; break;
            default: break;
            }
            // A name already listed keeps its first entry and offset. As the data script is
            // scanned first, a trigger found in both scripts carries its offset in the data
            // script.
            if (list && analyser.Analyse(unversioned(text), kind) && !analyser.Names.Empty() &&
                !analyser.Names[0].empty() && list->IndexOf(analyser.Names[0]) < 0)
                list->Add(analyser.Names[0], static_cast<std::intptr_t>(statements[i].offset));
        }
        return true;
    };
    if (!scan(data, blockStatements, true))
        return kMyUserBreak;
    // The base is the position of the last data statement, so the percentage goes on from where
    // the data pass ended.
    if (!scan(ddl, std::max(0, dataCount - 1), false))
        return kMyUserBreak;
    return kMyOk;
}

int TVNTMySql::InternalProcessBackupFile(const std::string &file, std::string &database, std::string &,
                                         TVNTObjectLists &lists, TVNTProgressEvent progress, std::intptr_t tag)
{
    using namespace mysqlscan;
    using namespace myrestore;
    Info().clear();
    ClearBreakAction();
    database.clear();
    TScriptText ddlFile, dataFile;
    if (!ddlFile.Read(file))
        return CheckError(mybackup::kBackupFileUnreadable);
    const bool withData = dataFile.Read(dataScriptOf(file));
    const std::string_view dataView = dataFile.View();
    // The caller's cancel flag is turned into the break action, so a cancel from the dialog and a
    // break set elsewhere stop the scan through the same test.
    const int rc = mybackup::ListBackupObjects(ddlFile.View(), withData ? &dataView : nullptr, lists, database,
                                               [&](int percent) {
                                                   if (progress) {
                                                       bool cancel = false;
                                                       progress(cancel, tag, percent);
                                                       if (cancel)
                                                           BreakActionI();
                                                   }
                                                   return BreakActionSet();
                                               });
    if (rc != 0)
        return CheckError(rc);
    // What the restore dialog asks about: a file without this program's end
    // lines, and what dropping the database would lose.
    mybackup::TScriptEnd end;
    // The end lines of either script are enough; the file counts as unchecked when neither has
    // them.
    lists.UncheckedFile = !mybackup::ReadScriptEnd(ddlFile.View(), end) &&
                          !(withData && mybackup::ReadScriptEnd(dataView, end));
    TBackupFacts facts;
    facts.inBackup = lists;
    facts.database = database;
    for (const auto &name : ObjectsNotInBackup(*this, facts))
        lists.NotInBackup.Add(name);
    // Whether the server gives the restore a scratch database, tried as the
    // restore would make it.
    // Held as a restore holds its scratch, so that a connect meanwhile does
    // not take the probe for a left database.
    const std::string probeName = std::string(kScratchPrefix) + mybackup::NewBackupRun();
    TData none;
    std::string said;
    // A timeout of 0 makes GET_LOCK return at once instead of waiting.
    SendCmdResult("DO GET_LOCK(" + QuoteLiteral(probeName) + ", 0)", none, said, false);
    // A refusal is no failure of the listing: its text goes into NoScratch and rc stays 0. The
    // text is taken before RELEASE_LOCK is sent, as a further command may replace it.
    if (SendCmdResult(TMySqlDialect::CreateDatabaseStatement(probeName), none, said, false) != 0)
        lists.NoScratch = LastErrorText();
    else
        SendCmdResult(TMySqlDialect::DropDatabaseStatement(probeName), none, said, false);
    // Released after the drop, so the lock covers the probe for as long as it exists.
    SendCmdResult("DO RELEASE_LOCK(" + QuoteLiteral(probeName) + ")", none, said, false);
    return rc;
}

} // namespace vnt
