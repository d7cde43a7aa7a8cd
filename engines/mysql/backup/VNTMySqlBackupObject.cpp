// Backups of single objects of the current database into script files, in the
// dump form of the database backup. Files are created 0600.
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"

#include <set>

namespace vnt {

namespace {

const char *const kCRLF = "\r\n";
const char *const kOldSqlMode = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n";

} // namespace

bool TVNTMySql::WriteDumpHeader(mybackup::TBackupFile &out)
{
    if (!CheckDLL() || !Session())
        return false;
    const char *version = Api().mysql_get_server_info(Session());
    std::string text = "-- \n-- Host: " + mybackup::CommentName(DefValue("HOSTNAME")) +
                       "    Database: " + mybackup::CommentName(CurrentDatabase()) + "\n-- " +
                       std::string(54, '-') + "\n-- Server Version  " + (version ? version : "") + "\n\n";
    for (const char *line : {"/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
                             "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
                             "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
                             "/*!40101 SET NAMES utf8mb4 */;",
                             "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;",
                             "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;"})
        text += std::string(line) + "\n";
    text += "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE=\"NO_AUTO_VALUE_ON_ZERO\" */;\n\n";
    return out.Write(text);
}

bool TVNTMySql::WriteDumpFooter(mybackup::TBackupFile &out)
{
    return out.Write("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                     "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
                     "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n"
                     "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
                     "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
                     "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n");
}

int TVNTMySql::InternalBackup(const std::string &, const std::string &, int) { return kMyNotSupported; }

int TVNTMySql::InternalBackup(const std::string &kind, const std::string &file, const std::string &name)
{
    Info().clear();
    const char *prefix = kind == kind::DBEvent     ? "BACKUP EVENT:"
                         : kind == kind::FuncProc ? "BACKUP FUNCTION:"
                         : kind == kind::ProcProc ? "BACKUP PROCEDURE:"
                         : kind == kind::Tabelle   ? "BACKUP TABLE:"
                         : kind == kind::Trigger   ? "BACKUP TRIGGER:"
                         : kind == kind::View      ? "BACKUP VIEW:"
                                               : nullptr;
    if (!prefix)
        return kMyNotSupported;
    if (!Session()) {
        DoLog(std::string(prefix) + "You are not connected to server !");
        return NoSession();
    }
    // The texts and values are read under a mode the script's own settings agree with.
    TSessionKeep mode(*this, {"sql_mode"});
    if (const int rc = mybackup::KnownSqlMode(mode); rc != 0)
        return rc;
    const std::string db = CurrentDatabase();
    std::string text, definer;
    int rc = 0;
    if (kind == kind::Trigger) {
        // Only a trigger the database has gets a file.
        rc = ReadTrigger(name, text, definer);
        if (rc != 0 || text.empty())
            return rc;
    }
    mybackup::TBackupFile out;
    if (!out.Create(file))
        return CheckError(mybackup::kScriptNotCreated);
    auto write = [&](const std::string &t) {
        const bool ok = out.Write(t) && out.Close();
        return ok ? rc : CheckError(kMyWriteFailed);
    };
    if (kind == kind::Trigger)
        return write(text);
    if (kind == kind::View) {
        rc = ReadView(name, text, false, definer);
        return write(text);
    }
    if (kind == kind::DBEvent) {
        std::string event, eventDefiner;
        if ((rc = EventOfEntry(name, eventDefiner, event)) != 0)
            return rc;
        // A comment of the script: its names made safe for a comment line.
        std::string head = std::string(kOldSqlMode) + "--\r\n-- Dumping event " + mybackup::CommentName(event) +
                           // the database's name made safe the same way
                           " for database " + mybackup::CommentName(db) + "\r\n--\r\n";
        // The event's body is read back under its own SQL mode, as it was made.
        std::string sqlMode;
        rc = ReadEvent(name, text, definer, &sqlMode);
        if (rc != 0 || text.empty())
            return rc != 0 ? rc : (out.Close(), 0);
        // Unqualified like the CREATE EVENT that follows: run in another database,
        // the script never drops the original.
        return write(head + "DELIMITER ;;\r\n/*!50003 SET SESSION SQL_MODE=" + QuoteLiteral(sqlMode) + "*/;;\r\n" +
                     "/*!50106 DROP EVENT IF EXISTS " + QuoteIdent(event) + " */;;\r\n" + text + " ;;\r\n" +
                     "/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE*/;;\r\nDELIMITER ;");
    }
    if (kind == kind::FuncProc || kind == kind::ProcProc) {
        const bool function = kind == kind::FuncProc;
        const std::string routine = name.substr(0, name.find('('));
        rc = ReadRoutine(function, routine, text, false, definer);
        if (rc != 0 || text.empty())
            return rc != 0 ? rc : (out.Close(), 0);
        // The routine text begins with the sql-mode line and DELIMITER ;; : the
        // comment and the DROP go between and behind them.
        const std::string delim = "DELIMITER ;;\r\n";
        const size_t d = text.find(delim);
        const std::string drop = std::string("/*!50003 DROP ") + (function ? "FUNCTION" : "PROCEDURE") +
                                 " IF EXISTS " + QuoteIdent(routine) + " */;;\r\n";
        if (d != std::string::npos)
            text.insert(d + delim.size(), drop);
        return write(std::string(kOldSqlMode) + "--\r\n-- Dumping routine " + mybackup::CommentName(routine) + "\r\n--\r\n" +
                     (d != std::string::npos && text.compare(0, std::string(kOldSqlMode).size(), kOldSqlMode) == 0
                          ? text.substr(std::string(kOldSqlMode).size())
                          : text));
    }
    // A table with its rows: INSERT statements of at most 64 KiB (or the server's
    // packet limit) read streamed, so a table never has to fit in memory. Every
    // statement names the table unqualified, like the CREATE TABLE of the server:
    // the script acts on the database it is run in and on no other.
    const std::string q = QuoteIdent(name);
    if (!WriteDumpHeader(out))
        return CheckError(mybackup::kScriptNotCreated);
    const char *previous = Api().mysql_character_set_name(Session());
    const std::string charset = previous ? previous : "";
    Api().mysql_set_character_set(Session(), "utf8mb4");
    // The definition is read under the table's read lock, with the rows.
    auto definition = [&]() {
        std::set<std::string> implicitChecksum;
        int r = ReadTable(name, text, false);
        if (r == 0)
            r = mybackup::ExactMembersAndDefaults(*this, db, name, text);
        if (r == 0)
            r = mybackup::ImplicitPageChecksums(*this, db, &name, implicitChecksum);
        if (r != 0)
            return r;
        if (!implicitChecksum.empty())
            text = mybackup::WithoutTableOption(text, "PAGE_CHECKSUM");
        return out.Write("DROP TABLE IF EXISTS " + q + ";" + kCRLF + text + kCRLF) ? 0 : CheckError(kMyWriteFailed);
    };
    long long rows = 0;
    rc = mybackup::WriteTableBlock(*this, db, name, out, mybackup::StatementLimit(*this), nullptr, rows,
                                   mybackup::kBlockLock, nullptr, definition);
    if (!charset.empty())
        Api().mysql_set_character_set(Session(), charset.c_str());
    // A failed script never replaces an older one of that name.
    if (rc != 0)
        return rc;
    if (!WriteDumpFooter(out) || !out.Close())
        rc = CheckError(kMyWriteFailed);
    return rc;
}

} // namespace vnt
