/*
 * Turns a parsed command into calls on the connection or its metadata object and returns their
 * result code. RunCommand carries out the verbs that act and passes those that open a result to
 * OpenStatement; object definitions are read by ReadObjectDdl. Further results travel through the
 * context (Extra, ResultLines) or the command's Output. A command that lacks its list or names an
 * unusable session gives kJobRefused before the connection is called, and a connection without
 * metadata gives rc::NotSupported. Fields are taken by number, so the numbers must match the
 * layout of each verb.
 */
#include "workbench/VNTCommandRunner.h"

#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"

#include <cctype>

namespace vnt {

namespace {

// The comparison is exact: lower case, an empty field and other words all give 0.
int duplicateAction(const std::string &text)
{
    if (text == "IGNORE")
        return 1;
    if (text == "REPLACE")
        return 2;
    return 0;
}

// An empty directory stays empty; adding the slash would turn a relative file name into one at the
// root.
std::string withSeparator(const std::string &dir)
{
    if (dir.empty() || dir.back() == '/')
        return dir;
    return dir + "/";
}

} // namespace

// Accepts decimal digits with blanks around them, so " 020 " gives 20. A sign, a blank between
// digits, an empty text or a number beyond 64 bits gives no value.
std::optional<std::uint64_t> SessionNumber(std::string_view text)
{
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because the product would wrap around unnoticed. With n at
        // 1844674407370955161 a further 5 still fits and gives the largest value; with a 6 the
        // limit drops by one and the text is refused.
        if (n > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// ReadObject takes field 2 as an id, the other verb takes it as a name. The order in out is fixed:
// definition, for tables a second text, owner, and the name only when the object was asked for by
// id. out is filled on failure too, so the return code has to be checked first.
int ReadObjectDdl(IVNTConnectionMeta &meta, const TSqlCommand &cmd, std::vector<std::string> &out)
{
    std::string ddl, second, owner, name;
    const bool byId = cmd.Verb == TSqlVerb::ReadObject;
    const int id = cmd.Int(2, 0);
    const std::string &n = cmd.Field(2);
    int rc = 0;
    switch (cmd.ReadKind) {
    case TReadKind::Table:
        rc = byId ? meta.ReadDBTable(id, 3, -1, -1, ddl, second, owner, name)
                  : meta.ReadDBTable(n, 3, -1, -1, ddl, second, owner);
        out = byId ? std::vector<std::string>{ddl, second, owner, name} : std::vector<std::string>{ddl, second, owner};
        // Tables return here because the common ending below has no place for their second text.
        return rc;
    case TReadKind::Event:
        rc = byId ? meta.ReadDBEvent(id, 1, ddl, owner, name) : meta.ReadDBEvent(n, 1, ddl, owner);
        break;
    case TReadKind::Function:
        rc = byId ? meta.ReadDBFunction(id, 1, ddl, owner, name) : meta.ReadDBFunction(n, 1, ddl, owner);
        break;
    case TReadKind::Procedure:
        rc = byId ? meta.ReadDBProcedure(id, 1, ddl, owner, name) : meta.ReadDBProcedure(n, 1, ddl, owner);
        break;
    case TReadKind::Sequence:
        rc = byId ? meta.ReadDBSequence(id, 1, ddl, owner, name) : meta.ReadDBSequence(n, 1, ddl, owner);
        break;
    case TReadKind::Trigger:
        rc = byId ? meta.ReadDBTrigger(id, 1, ddl, owner, name) : meta.ReadDBTrigger(n, 1, ddl, owner);
        break;
    case TReadKind::View:
        rc = byId ? meta.ReadDBView(id, 1, ddl, owner, name) : meta.ReadDBView(n, 1, ddl, owner);
        break;
    case TReadKind::Synonym:
        rc = byId ? meta.ReadDBSynonym(id, 1, ddl, owner, name) : meta.ReadDBSynonym(n, 1, ddl, owner);
        break;
    }
    out = byId ? std::vector<std::string>{ddl, owner, name} : std::vector<std::string>{ddl, owner};
    return rc;
}

// Replaces byte by byte, so "my table/1.sql" becomes "my_table_1.sql". Different texts can
// therefore give the same name.
std::string SafeFilePart(const std::string &text)
{
    std::string out;
    // Letters, digits and "_-.$" stay (bytes of UTF-8 letters too); quotes, blanks,
    // separators and control characters do not reach a file name.
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool keep = u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == '$';
        out += keep ? c : '_';
    }
    // These names would mean no file or a directory; the underscore makes them ordinary names,
    // ".." becoming "_..".
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

int RunCommand(IVNTConnection &conn, const TSqlCommand &cmd, TCommandContext &ctx)
{
    const std::string backupDir = withSeparator(ctx.BackupDir);
    switch (cmd.Verb) {
    case TSqlVerb::Sql:
        return conn.ExecDirect(cmd.Sql());
    // One verb for both directions: an open transaction is committed, otherwise one is started.
    // Extra reports 1 when a transaction is open afterwards.
    case TSqlVerb::Transaction: {
        int rc = 0;
        // The server's word where the engine has it: a transaction the user began
        // with a statement is committed, not nested into.
        auto open = [&conn] {
            // A negative state means that the server gives no answer; the connection's own flag
            // decides then.
            const int server = conn.ServerTransactionState();
            return server >= 0 ? server == 1 : conn.GetTxIsActive();
        };
        if (open()) {
            rc = conn.TxCommit();
            // Asks again instead of assuming 0, since a commit that fails can leave the
            // transaction open.
            ctx.Extra = open() ? 1 : 0;
        } else {
            int counter = 0;
            rc = conn.TxStart(counter);
            ctx.Extra = rc == 0 ? 1 : 0;
        }
        return rc;
    }
    case TSqlVerb::Rollback: {
        const int rc = conn.TxRollback();
        ctx.Extra = 0;
        return rc;
    }
    case TSqlVerb::DbBackup: {
        const unsigned options = cmd.Hex(2), kinds = cmd.Hex(3);
        // The list is dereferenced in the call below, so a command without one ends here.
        if (!cmd.Lists)
            return kJobRefused;
        return conn.BackupDB(ctx.Database, backupDir, *cmd.Lists, cmd.Int(4, 5), ctx.Progress, ctx.Tag,
                             static_cast<int>(options), static_cast<int>(kinds));
    }
    case TSqlVerb::DbRestore: {
        const unsigned options = cmd.Hex(5), kinds = cmd.Hex(6);
        if (!cmd.Lists)
            return kJobRefused;
        return conn.RestoreDB(cmd.Field(2), cmd.Field(3), *cmd.Lists, cmd.Delimiter(4), cmd.Int(9, 0), cmd.Field(8),
                              cmd.Int(7, 5), ctx.Progress, ctx.Tag, static_cast<int>(options),
                              static_cast<int>(kinds));
    }
    case TSqlVerb::BackupObject:
        // Only the file name goes through SafeFilePart. The directory is put in front afterwards,
        // as its slashes would be replaced otherwise.
        return conn.Backup(cmd.Field(2),
                           backupDir + SafeFilePart(cmd.Field(2) + "_" + cmd.Field(3) + ".sql"), cmd.Int(4, 0));
    case TSqlVerb::NBackupObject:
        // Differs from BackupObject in passing field 4 as text, not as a number, which selects
        // another overload of Backup.
        return conn.Backup(cmd.Field(2), backupDir + SafeFilePart(cmd.Field(2) + "_" + cmd.Field(3) + ".sql"),
                           cmd.Field(4));
    case TSqlVerb::UnloadTable:
        return conn.UnloadTable(cmd.Field(2), cmd.Field(3), std::string(), cmd.Field(4), cmd.Delimiter(5),
                                cmd.Int(6, 0) != 0, cmd.Int(7, 1) != 0, cmd.Int(8, 0), cmd.Int(9, -1),
                                cmd.Int(10, 1) != 0, ctx.Progress, ctx.Tag);
    case TSqlVerb::LoadTable:
        return conn.LoadTable(cmd.Field(2), cmd.Field(3), duplicateAction(cmd.Field(4)), cmd.Field(5),
                              cmd.Delimiter(6), cmd.Int(7, 0), cmd.Int(8, 1) != 0, cmd.Int(9, 0) != 0, ctx.Progress,
                              ctx.Tag);
    case TSqlVerb::UnloadToServer:
        return conn.UnloadToServer(cmd.Field(2), cmd.Field(3), cmd.Field(4), cmd.Delimiter(5), cmd.Int(6, 1) != 0,
                                   cmd.Int(7, -1), cmd.Int(8, -1));
    case TSqlVerb::LoadFromServer:
        return conn.LoadFromServer(cmd.Field(2), cmd.Field(3), cmd.Field(4), cmd.Delimiter(5), cmd.Int(6, 1) != 0);
    case TSqlVerb::WriteBlob: {
        // The declared length may be shorter than the bytes at hand, never longer: 8 of 10 bytes
        // sends the first 8, while 10 declared with 8 present throws.
        const int length = cmd.Int(6, -1);
        if (length < 0 || static_cast<std::size_t>(length) > cmd.Bytes.size())
            throw ECommandField("'" + cmd.Field(6) + "' is not a valid byte length");
        return conn.WriteBlob(cmd.Field(2), cmd.Field(3), cmd.Field(4), cmd.Bytes.substr(0, static_cast<std::size_t>(length)),
                              false, cmd.Int(5, 0));
    }
    case TSqlVerb::KillSession: {
        std::string id = cmd.Field(2);
        // A leading "*" turns the second argument of KillSession off: "*17" calls it with "17" and
        // false.
        const bool queryOnly = !id.empty() && id[0] == '*';
        if (queryOnly)
            id.erase(0, 1);
        // Numbers are compared, not texts: the server reads "020" as 20. Whatever is
        // not a number never reaches the statement.
        const std::optional<std::uint64_t> number = SessionNumber(id);
        // The session of the context is refused in either form: with SessionId "20", both "020"
        // and "*20" end here.
        if (!number || number == SessionNumber(ctx.SessionId))
            return kJobRefused;
        // The number is written out anew, so the connection receives plain digits without blanks
        // or leading zeros.
        return conn.KillSession(std::to_string(*number), !queryOnly);
    }
    case TSqlVerb::SwitchSingleUser:
        return conn.SwitchToAdminMode();
    case TSqlVerb::ReadObject:
    case TSqlVerb::NReadObject: {
        Ref<IVNTConnectionMeta> meta = conn.GetMeta();
        if (!meta)
            return rc::NotSupported;
        const int rc = ReadObjectDdl(*meta, cmd, ctx.ResultLines);
        std::string info;
        // The command info is the last line, after a failed read too; a view read by name gives
        // definition, owner and info.
        conn.GetCmdInfo(info);
        ctx.ResultLines.push_back(info);
        return rc;
    }
    case TSqlVerb::DumpBinLog: {
        Ref<IVNTConnectionMeta> meta = conn.GetMeta();
        if (!meta)
            return rc::NotSupported;
        std::string file;
        const int rc = meta->DumpBinLogEntry(cmd.Field(2), file);
        // Output is optional; without it the text is dropped and only the code comes back.
        if (cmd.Output)
            cmd.Output->Add(file);
        return rc;
    }
    case TSqlVerb::EraseFile:
        return conn.DelServerFile(cmd.Field(2));
    case TSqlVerb::CalcDbSize:
    case TSqlVerb::CalcExtents:
    case TSqlVerb::ListProcesses:
    case TSqlVerb::SelectAll:
    case TSqlVerb::SelectLimit:
    case TSqlVerb::ShowObjects:
    case TSqlVerb::NShowObjects:
    case TSqlVerb::StatisticsServer:
        return OpenStatement(conn, cmd);
    }
    // The switch has no default, so a verb added without a case is refused here.
    return kJobRefused;
}

int OpenStatement(IVNTConnection &conn, const TSqlCommand &cmd, const TVNTStatementKind &known)
{
    // Each call asks the connection again. The returned reference lives to the end of the full
    // expression, so the object is held while its method runs.
    auto meta = [&]() -> Ref<IVNTConnectionMeta> { return conn.GetMeta(); };
    switch (cmd.Verb) {
    case TSqlVerb::CalcDbSize:
        return meta() ? meta()->CalcDBSize(cmd.Field(2)) : rc::NotSupported;
    case TSqlVerb::CalcExtents:
        return meta() ? meta()->CalcExtents(cmd.Field(2), cmd.Field(3)) : rc::NotSupported;
    case TSqlVerb::ListProcesses:
        return meta() ? meta()->ListDBProcesses(cmd.Field(2)) : rc::NotSupported;
    case TSqlVerb::SelectAll:
        return conn.SelectAll(cmd.Field(2));
    case TSqlVerb::SelectLimit:
        return conn.SelectLimit(cmd.Field(2), cmd.Int(3, 1));
    case TSqlVerb::ShowObjects:
        return meta() ? meta()->ShowDBObjects(cmd.Field(2), cmd.Int(3, 0)) : rc::NotSupported;
    case TSqlVerb::NShowObjects:
        return meta() ? meta()->ShowDBObjects(cmd.Field(2), cmd.Field(3)) : rc::NotSupported;
    case TSqlVerb::StatisticsServer:
        return conn.SelectStatistic(cmd.Int(2, 0), cmd.Int(3, 0), cmd.Field(4), cmd.Field(5), cmd.Field(6));
    case TSqlVerb::Sql:
        // SelectKnown is used only when the caller passes a statement kind already worked out;
        // otherwise the text goes to Select alone.
        return known.Known ? conn.SelectKnown(cmd.Sql(), known) : conn.Select(cmd.Sql());
    default:
        // A verb without a case has its text run as a select. RunCommand does not get here, since
        // it passes on only verbs listed above.
        return conn.Select(cmd.Text());
    }
}

} // namespace vnt
